// The folder the save dialog opens in: the page's folder, or the user's folder for the file's
// kind, or home.
#include "save_folder.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(SaveDialogFolder, ThePagesFolderElseTheFoldersOfAudioAndVideoElseHome) {
    const TempDir root;
    for (const auto* folder : {"home", "Musik", "Videos", "saved here"}) {
        fs::create_directory(root / folder);
    }
    const UserFolders folders{
        .home = root / "home", .music = root / "Musik", .videos = root / "Videos"};
    const UserFolders unnamed{.home = root / "home", .music = {}, .videos = {}};
    const UserFolders missing{
        .home = root / "home", .music = root / "gone", .videos = root / "gone too"};
    const struct {
        fs::path proposed;
        const UserFolders& folders;
        fs::path opened;
    } cases[] = {
        {"Song.mp3", folders, root / "Musik"},
        {"Song.FLAC", folders, root / "Musik"},
        {"a.b.opus", folders, root / "Musik"},
        {"Clip.mp4", folders, root / "Videos"},
        {"Clip.webm", folders, root / "Videos"},
        {"notes.txt", folders, root / "home"},
        {"no extension", folders, root / "home"},
        // A folder the desktop does not name, or that does not exist, leaves home.
        {"Song.mp3", unnamed, root / "home"},
        {"Clip.mp4", missing, root / "home"},
        // The page's folder wins while it exists.
        {root / "saved here" / "Clip.mp4", folders, root / "saved here"},
        {root / "removed" / "Song.mp3", folders, root / "Musik"},
        {"relative/Song.mp3", folders, root / "Musik"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(save_dialog_folder(c.proposed, c.folders), c.opened) << c.proposed;
    }
}

}  // namespace
}  // namespace harvelo
