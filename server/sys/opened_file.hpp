#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "base/fd.hpp"

namespace harvelo {

// Why a file named by a path could not be used.
enum class OpenFailure {
    missing,      // nothing of that name, or a folder on the way is missing
    unreadable,   // this user cannot open it
    not_regular,  // a folder, a pipe, a device, a socket; or a link where none is followed
    too_large,    // longer than the reader's limit
};

// Whether the last component of the path may be a symbolic link.
enum class Links { follow, refuse };

// A regular file opened for reading, and its size when it was opened.
struct OpenedFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

// Opens `path` for reading and checks what was opened, never the path again, so that a file
// swapped in after a check cannot be the one used: the open never waits (a pipe or a device
// opens at once, and is then refused), and the descriptor it gives blocks again on reads, as a
// regular file's does.
[[nodiscard]] std::expected<OpenedFile, OpenFailure> open_regular_file(
    const std::filesystem::path& path, Links links);

// The whole of a regular file opened as `open_regular_file` opens it, read from that descriptor;
// a file longer than `max_bytes` is refused as too large, however it grew since it was opened.
[[nodiscard]] std::expected<std::string, OpenFailure> read_regular_file(
    const std::filesystem::path& path, Links links, std::uint64_t max_bytes);

}  // namespace harvelo
