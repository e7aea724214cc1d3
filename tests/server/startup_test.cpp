// The headless binary's start-up: its lines on standard output and error, read through pipes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/child.hpp"
#include "support/forms.hpp"
#include "support/http_client.hpp"
#include "support/media.hpp"
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"
#include "sys/paths.hpp"

namespace harvelo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The port follows this prefix as the last thing on the line, so the tests cut the prefix off and
// parse the rest.
constexpr auto listening_prefix = "Harvelo local service listening on 127.0.0.1:";

TEST(Startup, ListensAfterEmptyingTheFolderOfFinishedFiles) {
    testing::TempDir tmp;
    const auto downloads = user_folder_in(tmp.path()) / "harvelo-downloads";
    fs::create_directories(downloads / "old");
    // create_directories leaves the mode to the umask; this sets exactly 0700, so the outcome does
    // not hang on the umask of whoever runs the tests.
    fs::permissions(user_folder_in(tmp.path()), fs::perms::owner_all);
    testing::write_file(downloads / "old" / "song.mp3");
    // Port 0 lets the system pick a free port, so runs side by side do not collide. The port
    // picked is known only from the line the service prints.
    testing::Child service{
        {HARVELO_SERVICE_BINARY, "--port", "0"},
        {"TMPDIR=" + tmp.path().string(), "XDG_CACHE_HOME=" + (tmp / "cache").string()}};
    const auto line = service.stdout_line(10s);
    ASSERT_TRUE(line);
    ASSERT_TRUE(line->starts_with(listening_prefix)) << *line;
    const auto port = static_cast<std::uint16_t>(
        std::stoi(line->substr(std::string_view{listening_prefix}.size())));
    // The listening line has been read by now, so the old folder must be gone before the service
    // announces itself, not some time later.
    EXPECT_FALSE(fs::exists(downloads / "old"));
    EXPECT_EQ(testing::request(port, "GET", "/health").body, R"({"status":"ok"})");
}

TEST(Startup, TakenPortIsReportedAndTheServiceEndsLeavingTheFinishedFiles) {
    boost::asio::io_context context;
    // This constructor opens, binds and listens at once. The acceptor has to live to the end of
    // the test, or the port would become free for the service.
    boost::asio::ip::tcp::acceptor holder{context, {boost::asio::ip::make_address("127.0.0.1"), 0}};
    const auto port = std::to_string(holder.local_endpoint().port());
    // The files belong to the instance that holds the port.
    testing::TempDir tmp;
    const auto held = user_folder_in(tmp.path()) / "harvelo-downloads" / "held";
    fs::create_directories(held);
    fs::permissions(user_folder_in(tmp.path()), fs::perms::owner_all);
    testing::write_file(held / "song.mp3");
    testing::Child service{{HARVELO_SERVICE_BINARY, "--port", port},
                           {"TMPDIR=" + tmp.path().string()}};
    EXPECT_EQ(service.stderr_line(10s),
              "Failed to bind 127.0.0.1:" + port + ": Address already in use (os error 98)");
    EXPECT_EQ(service.wait(10s), 1);
    // No listening line may appear: whoever starts the service takes that line as the sign that it
    // is up.
    EXPECT_EQ(service.stdout_line(1s), std::nullopt);
    // A start that fails must not empty the folder first. This is the counterpart of the test
    // above, where a start that succeeds does.
    EXPECT_TRUE(fs::exists(held / "song.mp3"));
}

TEST(Startup, WithoutTmpdirFoldersGoToAPrivateFolderOfTheUser) {
    testing::TempDir cache;
    // The value is copied, as the pointer from getenv need not stay valid after unsetenv. The
    // child is started while the variable is unset, and the variable is put back straight
    // afterwards for the other tests in this process.
    const std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    unsetenv("TMPDIR");
    // The token is given here because the conversion below goes through routes that ask for it,
    // unlike /health in the first test.
    testing::Child service{{HARVELO_SERVICE_BINARY, "--port", "0"},
                           {"XDG_CACHE_HOME=" + cache.path().string(),
                            "HARVELO_TOKEN=" + std::string{testing::test_token}}};
    if (!saved.empty()) setenv("TMPDIR", saved.c_str(), 1);
    const auto line = service.stdout_line(10s).value_or("");
    ASSERT_TRUE(line.starts_with(listening_prefix)) << line;
    const auto port = static_cast<std::uint16_t>(
        std::stoi(line.substr(std::string_view{listening_prefix}.size())));
    testing::make_tone(cache / "tone.wav", 1);
    std::ifstream in{cache / "tone.wav", std::ios::binary};
    const std::string tone{std::istreambuf_iterator<char>{in}, {}};
    // A real conversion is needed: its result is the staged file that the folder counts below look
    // for.
    const auto reply =
        testing::post_form(port, "/convert", {{"file", tone, true}, {"format", "wav"}});
    const auto end = testing::wait_for_task(
        port, nlohmann::json::parse(reply.body)["taskId"].get<std::string>());
    ASSERT_EQ(end.task["status"], "done") << end.task;
    const auto base = cache / "harvelo" / "tmp";
    // Mode 0700: with no TMPDIR the work goes below the cache folder, and other accounts are shut
    // out of it.
    EXPECT_EQ(fs::status(base).permissions(), fs::perms::owner_all);
    // One staging folder, this service's, with the one staged file in a subfolder of its own.
    ASSERT_EQ(std::distance(fs::directory_iterator{base / "harvelo-downloads"}, {}), 1);
    const auto staging = fs::directory_iterator { base / "harvelo-downloads" } -> path();
    EXPECT_EQ(std::distance(fs::directory_iterator{staging}, {}), 1);
}

// Started from a folder that every account can write, where another account left an ffmpeg,
// the service never runs it, not even for its start-up checks of its tools: the working folder is
// no place to look for tools.
TEST(Startup, ToolsPlantedInTheWorkingFolderNeverRun) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a file as another account";
    testing::TempDir tmp;
    const auto shared = tmp / "shared";
    fs::create_directory(shared);
    // Mode 1777, the same as /tmp usually has: anyone may add files, but only a file's owner, the
    // folder's owner or root may remove them.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const auto marker = tmp / "planted-ffmpeg-ran";
    // The planted tool leaves a marker when it runs, so even a run whose output is thrown away
    // would show.
    testing::write_file(shared / "ffmpeg", "#!/bin/sh\ntouch " + marker.string() + "\n");
    fs::permissions(shared / "ffmpeg", fs::perms::all);
    ASSERT_EQ(chown((shared / "ffmpeg").c_str(), 64123, 64123), 0);
    testing::use_fake_ytdlp(tmp.path());

    // env -C changes into the shared folder before it runs the service, which makes that folder
    // the service's working folder from its first instruction.
    const auto service =
        testing::start_service_process(tmp.path(), {}, {"/usr/bin/env", "-C", shared.string()});
    ASSERT_NE(service.port, 0);
    auto tools = nlohmann::json::object();
    // Asks up to 1200 times, 50 ms apart, so for about a minute. The checks have to be over before
    // the marker is looked for: its absence proves nothing while they may still run.
    for (int i = 0; i < 1200 && tools.value("checked", false) != true; ++i) {
        if (i > 0) std::this_thread::sleep_for(50ms);
        tools = nlohmann::json::parse(testing::request(service.port, "GET", "/tools").body);
    }
    ASSERT_EQ(tools["checked"], true) << tools;
    // The path has to be a string, since get throws on null. So the test also needs an ffmpeg to
    // be found somewhere else.
    EXPECT_FALSE(tools["ffmpeg"]["path"].get<std::string>().starts_with(shared.string())) << tools;
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace harvelo
