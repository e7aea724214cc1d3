#pragma once

#include <filesystem>

namespace harvelo {

// The user's folders for music and for videos as the desktop names them in
// $XDG_CONFIG_HOME/user-dirs.dirs (XDG_MUSIC_DIR, XDG_VIDEOS_DIR); "Music" and "Videos" in the
// home when it names none, the home itself when it turned the folder off. Empty when the user
// has no home. Not created here.
std::filesystem::path user_music_dir();
std::filesystem::path user_videos_dir();

// The value of `variable` in the text of a user-dirs.dirs file: the quoted path of its last line
// `VARIABLE="..."`, with a leading "$HOME" replaced by `home`; empty when no line names it or the
// path is not absolute.
std::filesystem::path user_dir_entry(std::string_view dirs_file, std::string_view variable,
                                     const std::filesystem::path& home);

}  // namespace harvelo
