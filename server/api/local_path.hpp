#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "sys/opened_file.hpp"

namespace harvelo {

// Opens a file the page names by its path: an absolute path of a regular file, not empty, that
// this user can open for reading. The open never waits, and the checks are made on the file
// opened, which is the one used from then on (ffmpeg reads it through its descriptor), never on
// the path again: a pipe, a device or a folder is refused, and a file put at the path after the
// open is never read. The opened file, or the refusal's message.
[[nodiscard]] std::expected<OpenedFile, std::string_view> open_local_file(
    const std::filesystem::path& path);

}  // namespace harvelo
