#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace harvelo {

// Makes sure `dir` is a real directory (not a symbolic link) owned by this user and readable by
// no one else (mode 0700), creating it when missing. Folders of the service live in the shared
// temporary directory, where another user could have put a link or a folder of their own first.
[[nodiscard]] std::expected<void, std::error_code> ensure_private_dir(
    const std::filesystem::path& dir);

// Creates a new folder, private to this user; fails when something of that name exists.
[[nodiscard]] std::expected<void, std::error_code> create_private_dir(
    const std::filesystem::path& dir);

}  // namespace harvelo
