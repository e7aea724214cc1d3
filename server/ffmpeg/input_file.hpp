#pragma once

#include <filesystem>

#include "process/command.hpp"

namespace harvelo {

// The path by which ffmpeg, and the service itself, read a file the service opened as `fd` and
// checked: /dev/fd/<fd>. Opening it opens the file the descriptor holds, whatever was put at
// the file's own path since, and unlike a pipe it reads in any order (an MP4 whose index is at
// its end, an MP3's length from its last frames).
std::filesystem::path opened_file_path(int fd);

// Adds `path` as ffmpeg's next input, always read as a file ("file:<path>": a name such as
// "a:b.wav" is no protocol or device to ffmpeg). A path made by opened_file_path has the child
// keep that descriptor, under the same number, for the path to reach.
void add_file_input(Command& command, const std::filesystem::path& path);

}  // namespace harvelo
