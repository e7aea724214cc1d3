// The resource folder of an installed program, and tool discovery through it in the layout the
// Debian package installs: /usr/bin/harvelo, with /usr/share/harvelo holding relative links to
// /usr/local/bin/ffmpeg and /usr/local/bin/yt-dlp. And the XDG base folders, under which the
// window keeps the page's storage.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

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
    EXPECT_EQ(installed_resource_dir(layout.bin), layout.bin.parent_path() / "share" / "harvelo");
}

// A program run from where it was built has none: its working folder is not searched.
TEST(ResourceDir, IsNoneOtherwise) {
    const Layout layout(false);
    EXPECT_EQ(installed_resource_dir(layout.bin), fs::path{});
    EXPECT_EQ(installed_resource_dir({}), fs::path{});
}

TEST(ResourceDir, ToolsInstalledByHandWinOverTheOnesBesideTheProgram) {
    const Layout layout(true);
    for (const char* tool : {"ffmpeg", "yt-dlp"}) write_file(layout.bin / tool);
    const auto res_dir = installed_resource_dir(layout.bin);

    auto found = find_tools(res_dir, layout.bin, {});
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->ytdlp, layout.bin / "yt-dlp") << "a link to nothing is passed over";

    write_file(layout.local_bin / "yt-dlp");
    found = find_tools(res_dir, layout.bin, {});
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->ytdlp, layout.resources / "yt-dlp");
    EXPECT_EQ(found->ffmpeg, layout.bin / "ffmpeg");
}

// Sets an environment variable, or removes it for nothing, until the object goes.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_{name} {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void set(const char* value) {
        if (value != nullptr) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

TEST(XdgBaseDir, AnAbsoluteVariableElseAnAbsoluteHomeElseTheAccountsHome) {
    // Without an entry in the password database the user has no home at all: an empty path.
    const passwd* account = getpwuid(geteuid());
    const auto account_data = account ? fs::path{account->pw_dir} / ".local/share" : fs::path{};
    struct Case {
        const char* xdg;
        const char* home;
        fs::path expected;
    };
    const Case cases[] = {
        {"/xdg/data", "/home/a", "/xdg/data"},
        {"xdg/data", "/home/a", "/home/a/.local/share"},  // relative: as if unset
        {"", "/home/a", "/home/a/.local/share"},
        {nullptr, "/home/a", "/home/a/.local/share"},
        {nullptr, "home/a", account_data},  // a relative HOME: as if unset
        {nullptr, "", account_data},
        {nullptr, nullptr, account_data},
    };
    for (const auto& [xdg, home, expected] : cases) {
        const ScopedEnv xdg_set{"XDG_DATA_HOME", xdg};
        const ScopedEnv home_set{"HOME", home};
        EXPECT_EQ(xdg_base_dir("XDG_DATA_HOME", ".local/share"), expected)
            << "XDG_DATA_HOME=" << (xdg ? xdg : "(unset)") << " HOME=" << (home ? home : "(unset)");
    }
}

}  // namespace
}  // namespace harvelo
