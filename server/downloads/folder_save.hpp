#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace harvelo {

// The folder a file is saved to when the user named none: the user's videos folder for a video
// (.mp4), else the music folder.
std::filesystem::path default_save_folder(const std::filesystem::path& file_name);

// `name` with " (<number>)" before its extension: "song.mp3" as "song (2).mp3"; a name without
// an extension, or with only a leading dot, gets it at its end.
std::string numbered_name(std::string_view name, unsigned number);

// Moves `staged` into `folder`, which is made when missing, under its own name or, when that is
// taken, the first of "name (2)", "name (3)"... that is free; never replaces a file. Gives the
// path the file got.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> move_into_folder(
    const std::filesystem::path& staged, const std::filesystem::path& folder);

}  // namespace harvelo
