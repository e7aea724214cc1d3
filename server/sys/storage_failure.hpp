#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace harvelo {

// The user's words for a failure to write into `folder`, when its cause is one the user can act
// on: a full file system (ENOSPC, EDQUOT) gives "There is not enough space on <folder>.", a
// missing permission or a read-only file system (EACCES, EPERM, EROFS) "You cannot write to
// <folder>."; nothing for any other cause.
std::optional<std::string> storage_failure_text(const std::error_code& cause,
                                                const std::filesystem::path& folder);

// What the file system of `folder` shows after a child failed to write there, for the words
// above: ENOSPC when less than 1 MiB is left for this user, EROFS when it is mounted read-only,
// EACCES when this user cannot write into the folder; nothing when none of these holds (or the
// folder cannot be looked at).
std::optional<std::error_code> storage_trouble(const std::filesystem::path& folder);

// The space this user may still fill on the file system of `folder`, and that file system's whole
// size, in bytes; nothing when the folder cannot be looked at.
struct FolderSpace {
    std::uint64_t free = 0;
    std::uint64_t size = 0;
};
std::optional<FolderSpace> folder_space(const std::filesystem::path& folder);

}  // namespace harvelo
