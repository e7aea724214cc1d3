/*
 * Picks the save dialog's starting folder by trying the proposed path's own folder, then the
 * folder for the file's kind, then home. The first two must exist on disk to be chosen. An empty
 * path stands for "no folder" throughout and fails that same check.
 */
#include "save_folder.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "base/text.hpp"

namespace fs = std::filesystem;

namespace harvelo {
namespace {

constexpr std::array<std::string_view, 7> audio_extensions{".mp3",  ".m4a", ".aac", ".ogg",
                                                           ".flac", ".wav", ".opus"};
constexpr std::array<std::string_view, 13> video_extensions{
    ".mp4", ".m4v", ".mkv",  ".webm", ".mov", ".avi", ".wmv",
    ".flv", ".mpg", ".mpeg", ".3gp",  ".ts",  ".ogv"};

bool is_folder(const fs::path& path) {
    std::error_code ec;
    // With the error code, a folder that cannot be examined counts as absent instead of throwing.
    return !path.empty() && fs::is_directory(path, ec);
}

// The user's folder for files of the name's kind, when the name tells one.
fs::path folder_for_kind(const fs::path& name, const UserFolders& folders) {
    const auto extension = ascii_lowercase(name.extension().native());
    if (std::ranges::find(audio_extensions, extension) != audio_extensions.end()) {
        return folders.music;
    }
    if (std::ranges::find(video_extensions, extension) != video_extensions.end()) {
        return folders.videos;
    }
    return {};
}

}  // namespace

fs::path save_dialog_folder(const fs::path& proposed, const UserFolders& folders) {
    // A relative proposal is passed over even if it has a folder part, which would otherwise be
    // looked up from the process's working directory.
    if (proposed.is_absolute() && is_folder(proposed.parent_path())) return proposed.parent_path();
    const auto kind_folder = folder_for_kind(proposed.filename(), folders);
    return is_folder(kind_folder) ? kind_folder : folders.home;
}

}  // namespace harvelo
