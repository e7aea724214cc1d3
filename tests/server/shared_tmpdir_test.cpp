// Services sharing one TMPDIR: two users (as /tmp is shared), and two services of one user. Each
// works in a private folder of its own and leaves the other's files alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "support/forms.hpp"
#include "support/media.hpp"
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"
#include "sys/paths.hpp"

namespace harvelo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uid_t stranger = 54321;
const std::vector<std::string> as_stranger{"/usr/bin/setpriv", "--reuid=54321", "--regid=54321",
                                           "--clear-groups"};

std::string tone(const testing::TempDir& tmp) {
    if (!fs::exists(tmp / "tone.wav")) testing::make_tone(tmp / "tone.wav", 1);
    std::ifstream in{tmp / "tone.wav", std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// Converts a tone on the service at `port` and gives the finished task.
nlohmann::json convert(std::uint16_t port, const std::string& file) {
    const auto reply =
        testing::post_form(port, "/convert", {{"file", file, true}, {"format", "wav"}});
    EXPECT_EQ(reply.status, 200u) << reply.body;
    if (reply.status != 200u) return {};
    return testing::wait_for_task(port, nlohmann::json::parse(reply.body)["taskId"]).task;
}

// The staged files under a staging root, with the owners of their folders.
std::vector<fs::path> staged_files(const fs::path& downloads) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it{downloads, ec}, end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_regular_file()) found.push_back(it->path());
    }
    return found;
}

uid_t owner_of(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

// A TMPDIR like /tmp: anyone may create in it, only the owner may remove.
fs::path shared_tmpdir(const testing::TempDir& tmp) {
    const auto shared = tmp / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    return shared;
}

// A folder that only the stranger owns, for its XDG folders.
fs::path strangers_home(const testing::TempDir& tmp) {
    const auto home = tmp / "stranger";
    fs::create_directory(home);
    if (::chown(home.c_str(), stranger, stranger) != 0) return {};
    return home;
}

class SharedTmpdir : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        // The stranger must be able to reach the test's folder.
        fs::permissions(tmp.path(),
                        fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    }
    testing::TempDir tmp;
};

TEST_F(SharedTmpdir, TwoUsersBothConvertAndStage) {
    const auto shared = shared_tmpdir(tmp);
    const auto home = strangers_home(tmp);
    ASSERT_FALSE(home.empty());
    auto ours = testing::start_service_process(shared);
    auto theirs = testing::start_service_process(
        shared, {"XDG_CACHE_HOME=" + (home / "cache").string(), "HOME=" + home.string()},
        as_stranger);
    ASSERT_NE(ours.port, 0);
    ASSERT_NE(theirs.port, 0);

    for (const auto& [port, uid] : {std::pair{ours.port, geteuid()}, {theirs.port, stranger}}) {
        SCOPED_TRACE(uid);
        const auto task = convert(port, tone(tmp));
        EXPECT_EQ(task["status"], "done") << task;
        const auto own = shared / ("harvelo-" + std::to_string(uid));
        EXPECT_EQ(owner_of(own), uid);
        EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
        const auto files = staged_files(own / "harvelo-downloads");
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(owner_of(files.front()), uid);
    }
}

// A file is converted where it lies only when the service's own user can read it: another
// user's service cannot be made to read ours.
TEST_F(SharedTmpdir, AFileItsUserCannotReadIsRefusedByPath) {
    const auto shared = shared_tmpdir(tmp);
    const auto home = strangers_home(tmp);
    ASSERT_FALSE(home.empty());
    const auto ours = tmp / "ours.wav";
    std::ofstream{ours, std::ios::binary} << tone(tmp);
    fs::permissions(ours, fs::perms::owner_read | fs::perms::owner_write);
    auto theirs = testing::start_service_process(
        shared, {"XDG_CACHE_HOME=" + (home / "cache").string(), "HOME=" + home.string()},
        as_stranger);
    ASSERT_NE(theirs.port, 0);
    const auto reply =
        testing::post_form(theirs.port, "/convert", {{"path", ours.string()}, {"format", "wav"}});
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.body, R"({"detail":"The file cannot be read."})");
}

// A name taken by another user in TMPDIR sends the service to its folder on disk, and says so.
TEST_F(SharedTmpdir, ANameTakenByAnotherUserIsNotUsed) {
    const auto shared = shared_tmpdir(tmp);
    const auto taken = user_folder_in(shared);
    fs::create_directory(taken);
    ASSERT_EQ(::chown(taken.c_str(), stranger, stranger), 0);
    auto service =
        testing::start_service_process(shared, {"XDG_CACHE_HOME=" + (tmp / "cache").string()});
    ASSERT_NE(service.port, 0);
    const auto task = convert(service.port, tone(tmp));
    EXPECT_EQ(task["status"], "done") << task;
    const auto line = service.child->stderr_line(5s).value_or("");
    EXPECT_TRUE(line.starts_with("Temporary folder " + taken.string() + " cannot be used")) << line;
    EXPECT_TRUE(fs::is_empty(taken));
    EXPECT_EQ(staged_files(tmp / "cache" / "harvelo" / "tmp" / "harvelo-downloads").size(), 1u);
}

// A second service of the same user with the same TMPDIR (on another port) keeps its hands off
// the first one's staged file: it is still there and can still be fetched from the first.
TEST(SharedTmpdirOneUser, ASecondServiceLeavesTheFirstOnesStagedFile) {
    testing::TempDir tmp;
    auto first = testing::start_service_process(tmp.path());
    ASSERT_NE(first.port, 0);
    const auto task = convert(first.port, tone(tmp));
    ASSERT_EQ(task["status"], "done") << task;
    const auto downloads = user_folder_in(tmp.path()) / "harvelo-downloads";
    const auto files = staged_files(downloads);
    ASSERT_EQ(files.size(), 1u);

    auto second = testing::start_service_process(tmp.path());
    ASSERT_NE(second.port, 0);
    EXPECT_TRUE(fs::exists(files.front()));
    const auto fetched =
        testing::request(first.port, "GET", "/download/" + task["downloadId"].get<std::string>());
    EXPECT_EQ(fetched.status, 200u);
    EXPECT_EQ(fetched.body.size(), fs::file_size(files.front()));
}

}  // namespace
}  // namespace harvelo
