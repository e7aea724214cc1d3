#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace harvelo {

// Moves a file, replacing one at the destination. Across file systems it copies the contents
// and permission bits, then deletes the source; a source that cannot be deleted fails the move
// although the copy exists.
std::expected<void, std::error_code> move_file(const std::filesystem::path& from,
                                               const std::filesystem::path& to);

}  // namespace harvelo
