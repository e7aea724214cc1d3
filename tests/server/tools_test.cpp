/*
 * Plants small files named like tools in scratch folders and checks which path a lookup returns,
 * or which error or log line it gives. The fixture makes the same six folders for each test and
 * its find() hands them to find_tool, so a test steers the outcome by where it writes files and
 * with what owner and mode. check_tool_file, find_on_path and find_tools are also called directly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "support/temp_dir.hpp"
#include "tools/tool_paths.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Runs each test from inside a scratch folder, so that the bare-name candidate is under control.
class FindTool : public ::testing::Test {
  protected:
    TempDir root;
    fs::path res = root / "res";
    fs::path exe = root / "exe";
    fs::path cwd = root / "cwd";
    fs::path sys1 = root / "sys1";
    fs::path sys2 = root / "sys2";
    fs::path user = root / "user";
    std::vector<fs::path> system_dirs{sys1, sys2};
    fs::path saved_cwd = fs::current_path();

    void SetUp() override {
        for (const auto& dir : {res, exe, cwd, sys1, sys2, user}) fs::create_directory(dir);
        fs::current_path(cwd);
    }
    // Runs before the members are destroyed, so the process has left the scratch folder by the
    // time root goes away.
    void TearDown() override { fs::current_path(saved_cwd); }

    std::optional<fs::path> find(const fs::path& res_dir, const fs::path& exe_dir) {
        return find_tool("yt-dlp", res_dir, exe_dir, system_dirs, user);
    }
};

// Files are added from the lowest rank to the highest and none is removed, so each new file has to
// beat those already there.
TEST_F(FindTool, CandidatesInOrder) {
    write_file(cwd / "yt-dlp");  // the working folder is never searched
    EXPECT_EQ(find(res, exe), std::nullopt);
    write_file(sys2 / "yt-dlp");
    EXPECT_EQ(find(res, exe), sys2 / "yt-dlp");
    write_file(sys1 / "yt-dlp");
    EXPECT_EQ(find(res, exe), sys1 / "yt-dlp");
    write_file(exe / "yt-dlp");
    EXPECT_EQ(find(res, exe), exe / "yt-dlp");
    write_file(res / "yt-dlp");
    EXPECT_EQ(find(res, exe), res / "yt-dlp");
    write_file(user / "yt-dlp");  // installed through the program: before all others
    EXPECT_EQ(find(res, exe), user / "yt-dlp");
}

TEST_F(FindTool, OnlyRegularFilesReachedThroughLinksCount) {
    // The entries in res and exe rank above sys1, so the lookup has to pass over both and go on.
    fs::create_directory(res / "yt-dlp");                  // a directory in the way
    fs::create_symlink(root / "missing", exe / "yt-dlp");  // a dangling link
    fs::create_directory(cwd / "sub");
    fs::create_symlink("sub", cwd / "yt-dlp");  // a link to a directory
    write_file(sys1 / "real");
    fs::create_symlink(sys1 / "real", sys1 / "yt-dlp");  // a good link
    EXPECT_EQ(find(res, exe), sys1 / "yt-dlp");
}

TEST_F(FindTool, ExecutePermissionIsNotRequired) {
    write_file(res / "yt-dlp");
    // Replaces the whole mode, leaving 0400, which nobody may execute.
    fs::permissions(res / "yt-dlp", fs::perms::owner_read);
    EXPECT_EQ(find(res, exe), res / "yt-dlp");
}

TEST_F(FindTool, EmptyFoldersAreSkippedNotTheWorkingFolder) {
    write_file(cwd / "yt-dlp");
    // An empty folder joined with the name would give the relative path yt-dlp, which is the file
    // just written to the working folder.
    EXPECT_EQ(find({}, {}), std::nullopt);
    write_file(sys2 / "yt-dlp");
    EXPECT_EQ(find({}, {}), sys2 / "yt-dlp");
}

constexpr uid_t stranger = 64123;

// A yt-dlp in res that another account planted or can change, in one of the ways a table row
// names, is refused with its reason (and a line in the log), and the safe one in exe wins. Those
// that nobody else can change are taken, a world-writable folder with the sticky bit included.
TEST_F(FindTool, ToolsOtherAccountsCanChangeAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account";
    const auto planted = res / "yt-dlp";
    const auto open_folder = root / "open";  // writable by all
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string reason;  // empty: taken
    };
    const Case cases[] = {
        {"file of another account",
         [&] { write_file(planted), chown(planted.c_str(), stranger, 0); },
         "it belongs to another account"},
        {"file writable by all",
         [&] {
             write_file(planted);
             fs::permissions(planted, fs::perms::others_write, fs::perm_options::add);
         },
         "it is writable by other accounts"},
        {"folder writable by its group",
         [&] {
             write_file(planted);
             fs::permissions(res, fs::perms::group_write, fs::perm_options::add);
         },
         "its folder " + res.string() + " is writable by other accounts"},
        {"folder of another account", [&] { write_file(planted), chown(res.c_str(), stranger, 0); },
         "its folder " + res.string() + " belongs to another account"},
        {"folder above writable by all",
         [&] {
             // The link sits in res, which is in order, and what is refused lies two levels above
             // its target. The check therefore follows the link and climbs past the target's own
             // folder.
             fs::create_directories(open_folder / "inner");
             fs::permissions(open_folder, fs::perms::all);
             write_file(open_folder / "inner/yt-dlp");
             fs::create_symlink(open_folder / "inner/yt-dlp", planted);
         },
         "its folder " + open_folder.string() + " is writable by other accounts"},
        {"link in a folder writable by all",
         [&] {
             // The target would pass, but whoever can write to res could point the link elsewhere,
             // so the link's own folder counts too.
             fs::permissions(res, fs::perms::all);
             write_file(root / "yt-dlp-real");
             fs::create_symlink(root / "yt-dlp-real", planted);
         },
         "its folder " + res.string() + " is writable by other accounts"},
        {"sticky folder, file of another account",
         [&] {
             // The sticky bit keeps others from renaming or deleting files they do not own, so the
             // folder passes and the owner of the file decides.
             fs::permissions(res, fs::perms::all | fs::perms::sticky_bit);
             write_file(planted), chown(planted.c_str(), stranger, 0);
         },
         "it belongs to another account"},
        {"sticky folder, own file",
         [&] {
             fs::permissions(res, fs::perms::all | fs::perms::sticky_bit);
             write_file(planted);
         },
         ""},
    };
    write_file(exe / "yt-dlp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Remaking res drops the owner and mode the previous case gave it, so the cases do not
        // depend on their order.
        fs::remove_all(res);
        fs::remove_all(open_folder);
        fs::create_directory(res);
        c.plant();
        // Called before the capture starts, so that the log holds just what find() writes.
        const auto check = check_tool_file(planted);
        ::testing::internal::CaptureStderr();
        const auto found = find(res, exe);
        const auto log = ::testing::internal::GetCapturedStderr();
        if (c.reason.empty()) {
            EXPECT_EQ(check.state, ToolFileCheck::State::safe);
            EXPECT_EQ(found, planted);
            EXPECT_EQ(log, "");
        } else {
            EXPECT_EQ(check.state, ToolFileCheck::State::unsafe);
            EXPECT_EQ(check.reason, c.reason);
            EXPECT_EQ(found, exe / "yt-dlp");
            EXPECT_EQ(log, "Ignoring " + planted.string() + ": " + c.reason + "\n");
        }
    }
}

TEST_F(FindTool, PathThatCannotBeExaminedIsSkipped) {
    // 5000 bytes exceed Linux's limits of 255 for a name and 4096 for a path, so examining it
    // fails with an error other than "not found", and the lookup still has to reach sys2.
    const fs::path too_long = root / std::string(5000, 'a');
    write_file(sys2 / "yt-dlp");
    EXPECT_EQ(find(too_long, exe), sys2 / "yt-dlp");
}

// On PATH only absolute folders count, and only regular files this process may execute.
TEST_F(FindTool, OnPathOnlyExecutableFilesInAbsoluteFolders) {
    const auto write_executable = [](const fs::path& file) {
        write_file(file);
        fs::permissions(file, fs::perms::owner_all);
    };
    write_executable(cwd / "python3");      // reached only through relative folders
    fs::create_directory(exe / "python3");  // a folder
    write_file(sys1 / "python3");           // not executable
    write_executable(sys2 / "python3");
    const auto skipped = ".:../cwd:" + exe.string() + ":" + sys1.string();
    // The leading colon and the doubled one make empty entries, which a shell takes as the working
    // folder, where an executable python3 is waiting. They are skipped like the relative folders,
    // which leaves sys2.
    EXPECT_EQ(find_on_path("python3", ":" + skipped + "::" + sys2.string()), sys2 / "python3");
    EXPECT_EQ(find_on_path("python3", skipped), std::nullopt);
    EXPECT_EQ(find_on_path("python3", ""), std::nullopt);
}

TEST_F(FindTool, MissingToolLines) {
    EXPECT_EQ(find_tools(res, exe, system_dirs, user).error(),
              "yt-dlp not found (res_dir=" + res.string() + ", exe_dir=" + exe.string() + ")");
    write_file(res / "yt-dlp");
    // The yt-dlp in res is out of reach because res is not passed, and its place in the line stays
    // blank.
    EXPECT_EQ(find_tools({}, exe, system_dirs, user).error(),
              "yt-dlp not found (res_dir=, exe_dir=" + exe.string() + ")");
    EXPECT_EQ(find_tools(res, exe, system_dirs, user).error(),
              "ffmpeg not found (res_dir=" + res.string() + ", exe_dir=" + exe.string() + ")");
    write_file(exe / "ffmpeg");
    const auto tools = find_tools(res, exe, system_dirs, user);
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->ytdlp, res / "yt-dlp");
    EXPECT_EQ(tools->ffmpeg, exe / "ffmpeg");
}

}  // namespace
}  // namespace harvelo
