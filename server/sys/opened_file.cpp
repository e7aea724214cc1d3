/*
 * Opens and reads regular files, deciding everything from the open descriptor. open_regular_file
 * opens without waiting, checks the type and restores blocking reads; read_regular_file builds on
 * it and adds a size limit. UniqueFd owns the descriptor, so early returns close it.
 */
#include "sys/opened_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace harvelo {
namespace {

OpenFailure failure_of_open(int error) {
    if (error == ENOENT || error == ENOTDIR) return OpenFailure::missing;
    // What O_NOFOLLOW answers for a link.
    if (error == ELOOP) return OpenFailure::not_regular;
    return OpenFailure::unreadable;
}

// Clears O_NONBLOCK, which only the open needed.
bool blocks_again(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

std::expected<OpenedFile, OpenFailure> open_regular_file(const std::filesystem::path& path,
                                                         Links links) {
    // Without O_NONBLOCK, opening a pipe that has no writer would wait before its type could be
    // checked. O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps
    // the descriptor out of executed programs.
    const int flags =
        O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0);
    UniqueFd fd{::open(path.c_str(), flags)};
    if (fd.get() < 0) return std::unexpected(failure_of_open(errno));
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) return std::unexpected(OpenFailure::unreadable);
    if (!S_ISREG(status.st_mode)) return std::unexpected(OpenFailure::not_regular);
    if (!blocks_again(fd.get())) return std::unexpected(OpenFailure::unreadable);
    return OpenedFile{std::move(fd), static_cast<std::uint64_t>(status.st_size)};
}

std::expected<std::string, OpenFailure> read_regular_file(const std::filesystem::path& path,
                                                          Links links, std::uint64_t max_bytes) {
    auto opened = open_regular_file(path, links);
    if (!opened) return std::unexpected(opened.error());
    if (opened->size > max_bytes) return std::unexpected(OpenFailure::too_large);
    // Read up to one byte past the limit, which tells a file that grew past it since its size
    // was taken.
    std::string text;
    text.reserve(static_cast<std::size_t>(opened->size));
    char chunk[64 * 1024];
    // A text exactly at the limit still gets another read: zero bytes means the end, more means
    // too large. Since a read takes up to 64 KiB, the text may pass the limit by that much before
    // it is refused.
    while (text.size() <= max_bytes) {
        const auto got = ::read(opened->fd.get(), chunk, sizeof chunk);
        // A signal interrupted the read before it got data, so it is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(OpenFailure::unreadable);
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    if (text.size() > max_bytes) return std::unexpected(OpenFailure::too_large);
    return text;
}

}  // namespace harvelo
