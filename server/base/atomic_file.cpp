/*
 * Replaces a file's content by way of a temporary file and a rename, with each step run only if
 * the one before it succeeded.
 */
#include "base/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.hpp"
#include "base/random_bytes.hpp"

namespace harvelo {
namespace {

constexpr std::size_t temp_name_bytes = 8;

std::unexpected<std::error_code> last_error() {
    return std::unexpected(std::error_code{errno, std::generic_category()});
}

std::expected<void, std::error_code> sync(int fd) {
    if (::fsync(fd) != 0) return last_error();
    return {};
}

// Flushes the folder's entries, so that a rename in it is on disk.
std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
    const UniqueFd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (fd.get() < 0) return last_error();
    return sync(fd.get());
}

}  // namespace

std::expected<void, std::error_code> replace_file(const std::filesystem::path& file,
                                                  std::string_view text, bool durable) {
    // The temporary file sits in the same folder because rename can't cross file systems. For
    // "a.json" the name is "a.json.", 16 hex digits and ".tmp".
    const auto temp = file.parent_path() /
                      (file.filename().string() + "." + random_hex(temp_name_bytes) + ".tmp");
    // O_EXCL makes the open fail if the name is already taken, so no existing file is written to
    // or later unlinked.
    UniqueFd fd{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (fd.get() < 0) return last_error();
    auto written = write_all(fd.get(), text);
    if (written && durable) written = sync(fd.get());
    if (written) written = fd.close();
    // The error is taken from errno before unlink runs, which could overwrite it.
    if (written && ::rename(temp.c_str(), file.c_str()) != 0) written = last_error();
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    // A bare name such as "a.json" has an empty parent path, which can't be opened, so "." is
    // used. A failure of this flush is reported with the new file already in place.
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path{"."};
    if (durable) return sync_folder(folder);
    return {};
}

}  // namespace harvelo
