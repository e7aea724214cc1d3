#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace harvelo {

// Writes the regular file `name` at the top of the zip archive `zip` to `file` (created, mode
// 0600; it must not exist), through libarchive. On a failure `file` is removed and the reason
// is given in a few words ("the archive holds no deno"). Blocks: run it away from the threads
// that serve connections.
[[nodiscard]] std::expected<void, std::string> unpack_zip_entry(const std::filesystem::path& zip,
                                                                std::string_view name,
                                                                const std::filesystem::path& file);

}  // namespace harvelo
