#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace harvelo {

// Writes the regular file `name` at the top of the zip archive `zip` to `file` (created, mode
// 0600; it must not exist), through libarchive, stopping as soon as it would grow past
// `max_bytes`, whatever size the archive claims for it. On a failure `file` is removed and the
// reason is given in a few words ("the archive holds no deno"). Blocks: run it away from the
// threads that serve connections.
[[nodiscard]] std::expected<void, std::string> unpack_zip_entry(const std::filesystem::path& zip,
                                                                std::string_view name,
                                                                const std::filesystem::path& file,
                                                                std::uint64_t max_bytes);

}  // namespace harvelo
