#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace harvelo {

// Writes `text` to a new file beside `file` (mode 0600) and renames it over `file`, so that a
// reader sees the old file or the new one, never a part. With `durable`, the new file and then
// its folder are flushed to disk, so that the file survives a crash just after the call.
[[nodiscard]] std::expected<void, std::error_code> replace_file(const std::filesystem::path& file,
                                                                std::string_view text,
                                                                bool durable = false);

}  // namespace harvelo
