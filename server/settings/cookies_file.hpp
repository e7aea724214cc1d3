#pragma once

#include <expected>
#include <filesystem>

#include "settings/settings.hpp"

namespace harvelo {

// Copies the user's cookies file to `copy` (mode 0600, its folder made private), for yt-dlp to
// read and write back to while the user's own file stays as it is. The file must be a readable
// regular file, not a link, of at most 16 MiB in the Netscape format yt-dlp reads (its first line
// "# Netscape HTTP Cookie File" or "# HTTP Cookie File"); the refusal names "cookiesFile".
std::expected<void, SettingsRefusal> copy_cookies_file(const std::filesystem::path& original,
                                                       const std::filesystem::path& copy);

}  // namespace harvelo
