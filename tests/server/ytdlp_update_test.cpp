// POST /tools/yt-dlp/update over a real socket, against a local server standing in for the
// release address: the service switches to the new yt-dlp only when it was downloaded whole and
// matches its published sum, and leaves nothing behind otherwise.
#include "tools/ytdlp_update.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/forms.hpp"
#include "support/release_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_service.hpp"
#include "sys/paths.hpp"
#include "tools/release_fetch.hpp"
#include "tools/tool_check_cache.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// A file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& file) {
    std::ifstream in{file, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// Needs an existing file, since sha256_of_file gives nothing for a missing one. The line has the
// layout of sha256sum: digits, two spaces, name.
std::string sums_line(const fs::path& file, const std::string& name) {
    return *sha256_of_file(file) + "  " + name + "\n";
}

TEST(PublishedSums, SumOfANamedFile) {
    const std::string a(64, 'a');
    const std::string upper = "ABCDEF0123456789" + std::string(48, '0');
    // yt-dlp.exe stands first, so matching by prefix would return the wrong sum. The yt-dlp line
    // has capital digits, the * that marks binary mode and a carriage return; the expected result
    // is in lower case with the other two gone.
    const std::string sums = a + "  yt-dlp.exe\n" + upper + " *yt-dlp\r\n" + a + "  yt-dlp_linux\n";
    EXPECT_EQ(published_sha256(sums, "yt-dlp"), "abcdef0123456789" + std::string(48, '0'));
    EXPECT_EQ(published_sha256(sums, "yt-dlp_linux"), a);
    EXPECT_EQ(published_sha256(sums, "yt-dlp_macos"), std::nullopt);
    // The length is right but g is no hexadecimal digit; the next line has valid digits but just
    // three of them.
    EXPECT_EQ(published_sha256(std::string(64, 'g') + "  yt-dlp\n", "yt-dlp"), std::nullopt);
    EXPECT_EQ(published_sha256("abc  yt-dlp\n", "yt-dlp"), std::nullopt);
}

TEST(YtdlpRelease, TheChannelChoosesTheProjectsReleasesOrItsNightlyBuilds) {
    const char* chosen = std::getenv("HARVELO_YTDLP_RELEASE_URL");
    // Copied, because the pointer from getenv need not stay valid once the environment changes.
    const std::string saved = chosen != nullptr ? chosen : "";
    unsetenv("HARVELO_YTDLP_RELEASE_URL");
    const auto stable = latest_ytdlp_release("/usr/bin", "/tools", YtdlpChannel::stable);
    const auto nightly = latest_ytdlp_release("/usr/bin", "/tools", YtdlpChannel::nightly);
    // Put back before the expectations; a variable that was unset at the start stays unset.
    if (chosen != nullptr) setenv("HARVELO_YTDLP_RELEASE_URL", saved.c_str(), 1);
    EXPECT_EQ(stable.base_url, "https://github.com/yt-dlp/yt-dlp/releases/latest/download");
    EXPECT_EQ(nightly.base_url,
              "https://github.com/yt-dlp/yt-dlp-nightly-builds/releases/latest/download");
    for (const auto& release : {stable, nightly}) {
        EXPECT_FALSE(release.allow_http);
        EXPECT_EQ(release.asset, "yt-dlp");  // python3 is in /usr/bin
        EXPECT_EQ(release.target, "/tools/yt-dlp");
    }
}

TEST(PublishedSums, Sha256OfAFile) {
    testing::TempDir tmp;
    testing::write_file(tmp / "abc", "abc");
    EXPECT_EQ(sha256_of_file(tmp / "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_of_file(tmp / "missing"), std::nullopt);
}

// Runs the service on folders under tmp. Members are destroyed in reverse order and TearDown has
// dropped the service by then, so it is gone before the release server, the registries and the
// folders it works on.
class YtdlpUpdate : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    TaskRegistry tasks;
    DownloadRegistry downloads{tmp / "harvelo-downloads"};
    std::unique_ptr<testing::TestService> service;
    testing::ReleaseServer releases{tmp / "release", "HARVELO_YTDLP_RELEASE_URL", "/cut/yt-dlp"};
    fs::path old_ytdlp = tmp / "old/yt-dlp";
    fs::path installed = tmp / "data/harvelo/tools/yt-dlp";
    fs::path tool_cache = tmp / "cache/harvelo/tool-checks.json";

    void SetUp() override {
        // Comes before the service is built and decides where an update installs:
        // data/harvelo/tools under tmp, which is the path in installed.
        setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        // The yt-dlp in use before the update: old, and good for nothing else.
        fs::create_directories(old_ytdlp.parent_path());
        testing::write_file(old_ytdlp,
                            "#!/bin/sh\n[ \"$1\" = --version ] && echo 2023.03.04\n"
                            "exit 1\n");
        fs::permissions(old_ytdlp, fs::perms{0755});
        service = std::make_unique<testing::TestService>(
            tasks, downloads, tmp / "work", "harvelo://localhost",
            ToolPaths{old_ytdlp, "/usr/bin/ffmpeg"}, tool_cache);
    }
    void TearDown() override {
        service.reset();
        unsetenv("XDG_DATA_HOME");
    }

    void publish(const std::string& release, const std::map<std::string, std::string>& files) {
        releases.publish(release, files);
    }
    // The stand-in release: the fake yt-dlp, which runs on python3 like the real zip application.
    static std::string new_ytdlp() { return read_all(HARVELO_FAKE_YTDLP); }
    // Hashes the same bytes that the tests publish, so the sum matches whatever the fake yt-dlp
    // contains.
    std::string good_sums() {
        testing::write_file(tmp / "new", new_ytdlp());
        return sums_line(tmp / "new", "yt-dlp");
    }

    // Starts an update, waits for its task to end and returns the last progress report. It uses
    // EXPECT because gtest's ASSERT macros need a function that returns void.
    json update() {
        const auto reply = testing::request(service->port(), "POST", "/tools/yt-dlp/update");
        EXPECT_EQ(reply.status, 200u) << reply.body;
        const auto id = json::parse(reply.body).value("taskId", "");
        return testing::wait_for_task(service->port(), id).task;
    }
    json tools() { return json::parse(testing::request(service->port(), "GET", "/tools").body); }
    // Holds after each way an update can end early: the old yt-dlp is still in use and no update
    // counts as running. The tools folder may have been created, but then it has to be empty, so a
    // partial file beside the target is caught too.
    void expect_nothing_changed() {
        EXPECT_EQ(service->context().tools.current().ytdlp, old_ytdlp);
        EXPECT_FALSE(fs::exists(installed));
        if (fs::exists(installed.parent_path())) {
            EXPECT_TRUE(fs::is_empty(installed.parent_path()));
        }
        // With an error code, a work folder that does not exist ends the loop at once instead of
        // throwing.
        std::error_code ec;
        for (fs::directory_iterator it{tmp / "work", ec}, end; !ec && it != end; it.increment(ec)) {
            EXPECT_FALSE(it->path().filename().string().starts_with("harvelo-"))
                << it->path() << " was left behind";
        }
        EXPECT_EQ(tools()["updating"], false);
    }
};

TEST_F(YtdlpUpdate, InstallsTheCheckedReleaseAndUsesItForLaterJobs) {
    publish("good", {{"yt-dlp", new_ytdlp()}, {"SHA2-256SUMS", good_sums()}});
    const auto task = update();
    EXPECT_EQ(task["status"], "done") << task.dump();
    EXPECT_EQ(task["downloadId"], nullptr);
    EXPECT_EQ(task["fileName"], nullptr);

    EXPECT_EQ(service->context().tools.current().ytdlp, installed);
    EXPECT_EQ(read_all(installed), new_ytdlp());
    EXPECT_EQ(fs::status(installed).permissions(), fs::perms{0755});
    const auto ytdlp = tools()["ytdlp"];
    EXPECT_EQ(ytdlp["path"], installed.string());
    EXPECT_EQ(ytdlp["verdict"], "ok");
    // A job started afterwards runs the new yt-dlp: the old one fails every lookup.
    const auto info = testing::request(service->port(), "GET",
                                       "/youtube/info?url=https%3A%2F%2Fyoutu.be%2FAb3_dE-fG9h");
    EXPECT_EQ(info.status, 200u) << info.body;
}

// An earlier update's yt-dlp is in place, and the cache knows it: after the update the cache
// holds the new file's findings, and the old ones no longer count.
TEST_F(YtdlpUpdate, TheCacheHoldsTheNewYtdlpsFindingsInPlaceOfTheOldOnes) {
    fs::create_directories(installed.parent_path());
    fs::copy_file(old_ytdlp, installed);
    // Taken before the update, because the path stays the same and the stamp is what tells the old
    // file from the new.
    const auto old_stamp = stamp_of(installed);
    ASSERT_TRUE(old_stamp);
    const ToolCheckCache cache{tool_cache};
    cache.keep(*old_stamp, YtdlpFindings{installed, "2023.03.04"});
    // Shows that the entry can be found before the update; otherwise the last expectation would
    // also pass for a cache that never held it.
    ASSERT_TRUE(cache.ytdlp(installed, *old_stamp));

    publish("good", {{"yt-dlp", new_ytdlp()}, {"SHA2-256SUMS", good_sums()}});
    ASSERT_EQ(update()["status"], "done");
    const auto new_stamp = stamp_of(installed);
    ASSERT_TRUE(new_stamp);
    EXPECT_NE(*new_stamp, *old_stamp);
    const auto kept = cache.ytdlp(installed, *new_stamp);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->version, tools()["ytdlp"]["version"].get<std::string>());
    EXPECT_NE(kept->version, "2023.03.04");
    EXPECT_FALSE(cache.ytdlp(installed, *old_stamp));
}

TEST_F(YtdlpUpdate, AFailedUpdateChangesNothingAndSaysWhy) {
    // Each case spoils one thing: a sum of 64 zeros is well formed but does not match, a sum for
    // yt-dlp.exe does not count for yt-dlp, and then the program or the list of sums is absent.
    // The last two messages differ in which file they name.
    const struct {
        std::string release;
        std::map<std::string, std::string> files;
        std::string error;
    } cases[] = {
        {"bad-sum",
         {{"yt-dlp", new_ytdlp()}, {"SHA2-256SUMS", std::string(64, '0') + "  yt-dlp\n"}},
         "The downloaded yt-dlp does not match its published SHA-256 sum; nothing was changed."},
        {"not-listed",
         {{"yt-dlp", new_ytdlp()}, {"SHA2-256SUMS", std::string(64, '0') + "  yt-dlp.exe\n"}},
         "The release lists no SHA-256 sum for yt-dlp; nothing was changed."},
        {"missing",
         {{"SHA2-256SUMS", good_sums()}},
         "Could not download yt-dlp: the server answered 404; nothing was changed."},
        {"no-sums",
         {{"yt-dlp", new_ytdlp()}},
         "Could not download yt-dlp's sums: the server answered 404; nothing was changed."},
    };
    // One service goes through all the cases, so each also shows that the failure before it did
    // not block the next update.
    for (const auto& c : cases) {
        publish(c.release, c.files);
        const auto task = update();
        EXPECT_EQ(task["status"], "error") << c.release;
        EXPECT_EQ(task["error"], c.error) << c.release;
        expect_nothing_changed();
    }
}

TEST_F(YtdlpUpdate, AServerGoneMidDownloadChangesNothing) {
    publish("cut", {{"yt-dlp", new_ytdlp()}, {"SHA2-256SUMS", good_sums()}});
    const auto task = update();
    EXPECT_EQ(task["status"], "error");
    const auto error = task["error"].get<std::string>();
    // The middle of the message depends on how the connection broke and is left open; both ends
    // are fixed.
    EXPECT_TRUE(error.starts_with("Could not download yt-dlp: ")) << error;
    EXPECT_TRUE(error.ends_with("; nothing was changed.")) << error;
    expect_nothing_changed();
}

TEST_F(YtdlpUpdate, OneUpdateAtATimeAndAnAbortChangesNothing) {
    // About 4 MiB, served in pieces of 64 KiB every 20 ms: more than a second of downloading.
    const std::string large = "#!/bin/sh\necho 2026.12.01\n" + std::string(4 << 20, '#');
    testing::write_file(tmp / "large", large);
    publish("slow", {{"yt-dlp", large}, {"SHA2-256SUMS", sums_line(tmp / "large", "yt-dlp")}});
    const auto first = testing::request(service->port(), "POST", "/tools/yt-dlp/update");
    ASSERT_EQ(first.status, 200u);
    const auto id = json::parse(first.body).value("taskId", "");
    // Has to arrive while the first update is still downloading, which the size of the file
    // ensures; it is refused rather than queued.
    const auto second = testing::request(service->port(), "POST", "/tools/yt-dlp/update");
    EXPECT_EQ(second.status, 409u);
    EXPECT_EQ(json::parse(second.body)["detail"], "yt-dlp is already being updated.");
    EXPECT_EQ(tools()["updating"], true);

    // Without this wait the abort could come before the download began and would not test giving
    // up halfway.
    testing::wait_until_downloading(service->port(), id);
    testing::request(service->port(), "POST", "/abort/" + id);
    const auto task = testing::wait_for_task(service->port(), id).task;
    EXPECT_EQ(task["status"], "cancelled");
    // Stopping on request is not a failure, so there is no error text.
    EXPECT_TRUE(task["error"].is_null());
    expect_nothing_changed();
}

}  // namespace
}  // namespace harvelo
