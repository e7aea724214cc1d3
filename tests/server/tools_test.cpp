#include <gtest/gtest.h>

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
    void TearDown() override { fs::current_path(saved_cwd); }

    std::optional<fs::path> find(const fs::path& res_dir, const fs::path& exe_dir) {
        return find_tool("yt-dlp", res_dir, exe_dir, system_dirs, user);
    }
};

TEST_F(FindTool, CandidatesInOrder) {
    write_file(sys2 / "yt-dlp");
    EXPECT_EQ(find(res, exe), sys2 / "yt-dlp");
    write_file(sys1 / "yt-dlp");
    EXPECT_EQ(find(res, exe), sys1 / "yt-dlp");
    write_file(cwd / "yt-dlp");
    EXPECT_EQ(find(res, exe), fs::path{"yt-dlp"});  // stored as the bare name
    write_file(exe / "yt-dlp");
    EXPECT_EQ(find(res, exe), exe / "yt-dlp");
    write_file(res / "yt-dlp");
    EXPECT_EQ(find(res, exe), res / "yt-dlp");
    write_file(user / "yt-dlp");  // installed through the program: before all others
    EXPECT_EQ(find(res, exe), user / "yt-dlp");
}

TEST_F(FindTool, OnlyRegularFilesReachedThroughLinksCount) {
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
    fs::permissions(res / "yt-dlp", fs::perms::owner_read);
    EXPECT_EQ(find(res, exe), res / "yt-dlp");
}

TEST_F(FindTool, EmptyDirectoriesMeanTheBareName) {
    write_file(cwd / "yt-dlp");
    EXPECT_EQ(find({}, {}), fs::path{"yt-dlp"});
    fs::remove(cwd / "yt-dlp");
    EXPECT_EQ(find({}, {}), std::nullopt);
}

TEST_F(FindTool, PathThatCannotBeExaminedIsSkipped) {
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
    EXPECT_EQ(find_on_path("python3", ":" + skipped + "::" + sys2.string()), sys2 / "python3");
    EXPECT_EQ(find_on_path("python3", skipped), std::nullopt);
    EXPECT_EQ(find_on_path("python3", ""), std::nullopt);
}

TEST_F(FindTool, MissingToolLines) {
    EXPECT_EQ(find_tools(res, exe, system_dirs, user).error(),
              "yt-dlp not found (res_dir=" + res.string() + ", exe_dir=" + exe.string() + ")");
    write_file(res / "yt-dlp");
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
