#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace harvelo {

// Moves a file, replacing one at the destination. Across file systems it copies the contents
// and permission bits into a temporary file beside the destination (a short hidden name of its
// own, ".harvelo-<uuid>.part"), syncs it and renames it over
// the destination, then deletes the source: on a failure the temporary file is gone and an
// existing destination is untouched. A source that cannot be deleted fails the move although the
// copy exists.
[[nodiscard]] std::expected<void, std::error_code> move_file(const std::filesystem::path& from,
                                                             const std::filesystem::path& to);

// Moves a file as move_file does, but never replaces one: when the destination exists, or comes
// to exist while the file is copied, the move fails with `file_exists` and the source stays.
[[nodiscard]] std::expected<void, std::error_code> move_file_no_replace(
    const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace harvelo
