#include "downloads/move_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "base/fd.hpp"
#include "base/uuid.hpp"
#include "sys/system_error.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

[[nodiscard]] std::expected<void, std::error_code> copy_contents(int from, int to) {
    std::array<char, 1 << 20> buffer;
    while (true) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return last_error();
        if (got == 0) return {};
        if (auto written = write_all(to, {buffer.data(), static_cast<std::size_t>(got)});
            !written) {
            return written;
        }
    }
}

// Copies `from` with its permission bits into `temporary`, which it creates, and makes the copy
// durable before anything replaces the destination with it.
[[nodiscard]] std::expected<void, std::error_code> durable_copy(const fs::path& from,
                                                                const fs::path& temporary) {
    UniqueFd source{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (source.get() < 0) return last_error();
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return last_error();
    UniqueFd copy{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (copy.get() < 0) return last_error();
    if (auto copied = copy_contents(source.get(), copy.get()); !copied) return copied;
    if (::fchmod(copy.get(), info.st_mode & 07777) != 0 || ::fsync(copy.get()) != 0) {
        return last_error();
    }
    return copy.close();
}

// Renames `from` to `to`, replacing what is there or failing with EEXIST.
bool rename_to(const fs::path& from, const fs::path& to, bool replace) {
    if (replace) return std::rename(from.c_str(), to.c_str()) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // A file system without the flag: a second link fails the same way when the name is taken.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// Across file systems the file is copied beside the destination and renamed to it, so that an
// existing destination is replaced whole or not at all, whatever fails on the way (a full disk).
// The copy's name does not grow with the destination's: any name that fits NAME_MAX can be saved.
[[nodiscard]] std::expected<void, std::error_code> move_across(const fs::path& from,
                                                               const fs::path& to, bool replace) {
    auto temporary = to;
    temporary.replace_filename(".harvelo-" + new_uuid_v4() + ".part");
    auto copied = durable_copy(from, temporary);
    if (copied && !rename_to(temporary, to, replace)) copied = last_error();
    if (!copied) {
        ::unlink(temporary.c_str());
        return copied;
    }
    if (::unlink(from.c_str()) != 0) return last_error();
    return {};
}

// Moves the file by a rename where it can, else by a copy.
std::expected<void, std::error_code> move(const fs::path& from, const fs::path& to, bool replace) {
    if (rename_to(from, to, replace)) return {};
    if (errno != EXDEV) return last_error();
    return move_across(from, to, replace);
}

}  // namespace

std::expected<void, std::error_code> move_file(const fs::path& from, const fs::path& to) {
    return move(from, to, true);
}

std::expected<void, std::error_code> move_file_no_replace(const fs::path& from,
                                                          const fs::path& to) {
    return move(from, to, false);
}

}  // namespace harvelo
