// The resource folder of an installed program, and tool discovery through it in the layout the
// Debian package installs: /usr/bin/harvelo, with /usr/share/harvelo holding relative links to
// /usr/local/bin/ffmpeg and /usr/local/bin/yt-dlp.
#include "directories.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "sys/paths.hpp"
#include "tools/tool_paths.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A root with usr/bin and, when `installed`, usr/share/harvelo with the package's links.
struct Layout {
    TempDir root;
    fs::path bin = root / "usr/bin";
    fs::path resources = root / "usr/share/harvelo";
    fs::path local_bin = root / "usr/local/bin";

    explicit Layout(bool installed) {
        fs::create_directories(bin);
        fs::create_directories(local_bin);
        if (!installed) return;
        fs::create_directories(resources);
        for (const char* tool : {"ffmpeg", "yt-dlp"}) {
            fs::create_symlink(fs::path("../../local/bin") / tool, resources / tool);
        }
    }
};

TEST(ResourceDir, IsTheSharedFolderBesideTheExecutablesFolder) {
    const Layout layout(true);
    EXPECT_EQ(resource_dir(layout.bin), layout.bin.parent_path() / "share" / "harvelo");
}

TEST(ResourceDir, IsTheWorkingDirectoryOtherwise) {
    const Layout layout(false);
    EXPECT_EQ(resource_dir(layout.bin), working_dir());
    EXPECT_EQ(resource_dir({}), working_dir());
}

TEST(ResourceDir, ToolsInstalledByHandWinOverTheOnesBesideTheProgram) {
    const Layout layout(true);
    for (const char* tool : {"ffmpeg", "yt-dlp"}) write_file(layout.bin / tool);
    const auto res_dir = resource_dir(layout.bin);

    auto found = find_tools(res_dir, layout.bin, {});
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->ytdlp, layout.bin / "yt-dlp") << "a link to nothing is passed over";

    write_file(layout.local_bin / "yt-dlp");
    found = find_tools(res_dir, layout.bin, {});
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->ytdlp, layout.resources / "yt-dlp");
    EXPECT_EQ(found->ffmpeg, layout.bin / "ffmpeg");
}

}  // namespace
}  // namespace harvelo
