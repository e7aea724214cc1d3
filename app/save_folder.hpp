#pragma once

// Where the save dialog opens: the folder the page proposes with the file's name, or, for a bare
// name, the user's folder for that kind of file.

#include <filesystem>

namespace harvelo {

// The user's folders as the desktop names them (XDG user directories); a folder the desktop does
// not name is empty.
struct UserFolders {
    std::filesystem::path home;
    std::filesystem::path music;
    std::filesystem::path videos;
};

// The folder the save dialog opens in for `proposed`, the page's default path: its folder when it
// has an absolute one that still exists; else, by the name's extension (in any case), the music
// folder for audio (mp3, m4a, aac, ogg, flac, wav, opus) and the videos folder for video (mp4,
// mkv, webm, mov, avi, m4v...); else, and when that folder is not named or does not exist, home.
std::filesystem::path save_dialog_folder(const std::filesystem::path& proposed,
                                         const UserFolders& folders);

}  // namespace harvelo
