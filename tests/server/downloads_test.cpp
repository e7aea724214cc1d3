/*
 * Tests staged downloads on real temporary files: how long an entry and its file live, what moving
 * a file does within and across file systems, which save paths are accepted, and how a file name
 * is cleaned for a header. The fixture's registry reads its time from a field that the tests
 * advance by hand, so expiry needs no waiting. A staged file is followed from its source path,
 * through the id that staging returns, to the path found by peeking. Tests that cross file systems
 * make a second folder under /dev/shm and remove it themselves.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>

#include "downloads/destination.hpp"
#include "downloads/move_file.hpp"
#include "state/download_registry.hpp"
#include "support/temp_dir.hpp"

namespace harvelo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Reads in binary so that the bytes compare exactly; a file that can't be opened gives an empty
// string.
std::string read_text(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

class Downloads : public ::testing::Test {
  protected:
    TempDir tmp;
    std::chrono::steady_clock::time_point now{};
    // Must stay declared after tmp, whose path it is built from. The lambda reads the current
    // value of now through this, so adding to now ages entries already staged.
    DownloadRegistry registry{tmp / "harvelo-downloads", [this] { return now; }};

    fs::path source(const std::string& name, const std::string& content = "audio") {
        write_file(tmp / name, content);
        return tmp / name;
    }
};

TEST_F(Downloads, EntriesLastThirtyMinutesThenTheirFilesGo) {
    const auto id = registry.stage_file(source("a"), "converted.mp3");
    ASSERT_TRUE(id);
    const auto path = registry.peek_download(*id);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), "converted.mp3");
    EXPECT_EQ(read_text(*path), "audio");
    EXPECT_FALSE(fs::exists(tmp / "a"));
    now += 1799s;
    EXPECT_EQ(registry.peek_download(*id), path);
    now += 1s;
    // The limit itself is already too late: the entry is there at 1799 s and gone at 1799 + 1 =
    // 1800 s.
    EXPECT_FALSE(registry.peek_download(*id));
    EXPECT_FALSE(registry.take_download(*id));
    EXPECT_FALSE(fs::exists(*path));
    // The entry's own subfolder goes with its file, while the registry's shared folder stays.
    EXPECT_FALSE(fs::exists(path->parent_path()));
    EXPECT_TRUE(fs::is_directory(tmp / "harvelo-downloads"));
}

TEST_F(Downloads, TakeEndsTheEntry) {
    const auto id = registry.stage_file(source("a"), "x.wav");
    ASSERT_TRUE(registry.take_download(*id));
    EXPECT_FALSE(registry.peek_download(*id));
    EXPECT_FALSE(registry.take_download(*id));
}

TEST_F(Downloads, SameNamesGetTheirOwnPrivateSubfolders) {
    const auto first = registry.stage_file(source("a", "1"), "converted.mp3");
    const auto second = registry.stage_file(source("b", "2"), "converted.mp3");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    const auto one = *registry.peek_download(*first);
    const auto two = *registry.peek_download(*second);
    EXPECT_NE(one.parent_path(), two.parent_path());
    EXPECT_EQ(read_text(one), "1");
    EXPECT_EQ(read_text(two), "2");
    // The mask keeps the nine read, write and execute bits, which must equal 0700: no access for
    // group or others.
    for (const auto& dir : {registry.folder(), one.parent_path()}) {
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << dir;
    }
}

TEST_F(Downloads, StagingFailsSafelyWhenTheFolderIsNotOurs) {
    // A plain file in the way, and a symbolic link planted where the folder belongs.
    write_file(registry.folder());
    const auto source_path = source("a");
    EXPECT_FALSE(registry.stage_file(source_path, "converted.mp3"));
    // Staging uses up its source even when it fails, so no stray file is left behind.
    EXPECT_FALSE(fs::exists(source_path));

    fs::remove(registry.folder());
    fs::create_directory(tmp / "elsewhere");
    fs::create_directory_symlink(tmp / "elsewhere", registry.folder());
    EXPECT_FALSE(registry.stage_file(source("b"), "converted.mp3"));
    // Still empty, so the link was refused rather than followed.
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

TEST_F(Downloads, StagingAcrossFileSystems) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    const fs::path other = fs::path{"/dev/shm"} / tmp.path().filename();
    fs::create_directory(other);
    write_file(other / "a", "from another file system");
    // Fixes the mode at 0600 whatever the umask, so the check after the move compares against a
    // known value.
    fs::permissions(other / "a", fs::perms::owner_read | fs::perms::owner_write);
    const auto id = registry.stage_file(other / "a", "converted.ogg");
    ASSERT_TRUE(id);
    const auto path = *registry.peek_download(*id);
    EXPECT_EQ(read_text(path), "from another file system");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(other / "a"));
    fs::remove_all(other);
}

TEST_F(Downloads, AMoveAcrossFileSystemsThatFailsLeavesTheDestinationWhole) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    const fs::path other = fs::path{"/dev/shm"} / tmp.path().filename();
    fs::create_directory(other);
    write_file(other / "song.mp3", "the user's own file");
    // Written before the limit is lowered, as it would fail too: 64 KiB is four times the 16 KiB
    // allowed. SIGXFSZ has to be ignored because its default action ends the process; once
    // ignored, the write fails with EFBIG instead.
    const auto big = source("big", std::string(64 * 1024, 'a'));
    // Writes past 16 KiB fail, as on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Lowers just the soft limit. The hard limit stays as it was, so an unprivileged process can
    // raise the soft one again.
    rlimit small = saved;
    small.rlim_cur = 16 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    const auto moved = move_file(big, other / "song.mp3");
    // Restored before the assertions, since a failed ASSERT returns at once and the limit would
    // then hold for the rest of the process.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().value(), EFBIG);
    EXPECT_EQ(read_text(other / "song.mp3"), "the user's own file");
    EXPECT_EQ(std::distance(fs::directory_iterator{other}, {}), 1);  // no partial copy left
    EXPECT_TRUE(fs::exists(big));
    fs::remove_all(other);
}

TEST_F(Downloads, MoveReplacesAnExistingFile) {
    write_file(tmp / "to", "old");
    ASSERT_TRUE(move_file(source("from", "new"), tmp / "to"));
    EXPECT_EQ(read_text(tmp / "to"), "new");
    // A missing source is reported as ENOENT.
    const auto missing = move_file(tmp / "nothing", tmp / "to");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), ENOENT);
}

TEST(SaveDestination, ExtensionRuleAndRefusedPaths) {
    testing::TempDir tmp;
    // Makes song.mp3 a folder, so that choosing "song" meets a folder once ".mp3" is added.
    fs::create_directories(tmp / "Music/song.mp3");
    constexpr auto relative = "The path to save to must be a full path, from the root folder.";
    constexpr auto folder =
        "The path to save to names a folder: give the name of the file to save as well.";
    struct Case {
        std::string chosen;
        const char* staged;
        std::expected<fs::path, std::string> saved;
    };
    // The staged file's extension is added when the chosen name has none. A leading dot doesn't
    // count as one, so ".profile" becomes ".profile.mp3", but "name." already has the extension
    // "." and stays. An empty choice is refused as not being a full path.
    const Case cases[] = {
        {"/home/a/Music/song", "/t/x/converted.mp3", "/home/a/Music/song.mp3"},
        {"/home/a/Music/song.wav", "/t/x/converted.mp3", "/home/a/Music/song.wav"},
        {"/home/a/Music/.profile", "/t/x/converted.mp3", "/home/a/Music/.profile.mp3"},
        {"/home/a/Music/name.", "/t/x/converted.mp3", "/home/a/Music/name."},
        {"/home/a/my song é", "/t/x/converted.flac", "/home/a/my song é.flac"},
        {"/home/a/song", "/t/x/noext", "/home/a/song"},
        {"relative", "/t/x/youtube-video.mp4", std::unexpected(relative)},
        {"./song.mp3", "/t/x/converted.mp3", std::unexpected(relative)},
        {"", "/t/x/converted.mp3", std::unexpected(relative)},
        {"/home/a/Music/", "/t/x/converted.mp3", std::unexpected(folder)},
        {"/", "/t/x/converted.mp3", std::unexpected(folder)},
        {"/home/a/Music/.", "/t/x/converted.mp3", std::unexpected(folder)},
        {"/home/a/Music/..", "/t/x/converted.mp3", std::unexpected(folder)},
        // A folder that exists, as it is or once the extension is added.
        {tmp.path().string(), "/t/x/converted.mp3", std::unexpected(folder)},
        {(tmp / "Music").string(), "/t/x/converted.mp3", std::unexpected(folder)},
        {(tmp / "Music/song").string(), "/t/x/converted.mp3", std::unexpected(folder)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(save_destination(c.chosen, c.staged), c.saved) << c.chosen;
    }
}

TEST(DownloadFileName, HeaderSafeText) {
    EXPECT_EQ(download_file_name("/t/x/converted.flac"), "converted.flac");
    // The control bytes 01 and 7F each become "_", the tab is kept, and FF, never valid in UTF-8,
    // becomes U+FFFD, three bytes long.
    EXPECT_EQ(download_file_name("/t/x/a\x01\x7f\tb\xff.mp3"), "a__\tb\xef\xbf\xbd.mp3");
    // The root has no file name, so a fixed one is used.
    EXPECT_EQ(download_file_name("/"), "download");
}

}  // namespace
}  // namespace harvelo
