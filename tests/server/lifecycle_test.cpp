// What the headless service leaves behind when it is ended during its work, and what it cleans
// up at its next start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "support/forms.hpp"
#include "support/media.hpp"
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"
#include "sys/paths.hpp"

namespace harvelo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The upload work folders in the service's temporary folder inside `tmpdir`.
std::vector<std::string> work_folders(const fs::path& tmpdir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it{user_folder_in(tmpdir), ec}, end; !ec && it != end;
         it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.starts_with("harvelo-") && name != "harvelo-downloads") names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    for (auto waited = 0ms; waited < limit && testing::is_running(pid); waited += 10ms) {
        std::this_thread::sleep_for(10ms);
    }
    return !testing::is_running(pid);
}

// Each way the service can be ended during a conversion. A signal it can catch makes it kill
// ffmpeg and remove its folders before it ends by that signal; after SIGKILL ffmpeg dies with it
// and the next start removes the work folder left behind.
class EndedMidConversion : public ::testing::TestWithParam<int> {};

TEST_P(EndedMidConversion, LeavesNoConverterAndNoWorkFolder) {
    const int signal = GetParam();
    testing::TempDir tmp;
    testing::make_tone(tmp / "long.wav", 300);
    std::ifstream in{tmp / "long.wav", std::ios::binary};
    const std::string tone{std::istreambuf_iterator<char>{in}, {}};
    auto service = testing::start_service_process(tmp.path());
    ASSERT_NE(service.port, 0);
    const auto reply =
        testing::post_form(service.port, "/convert", {{"file", tone, true}, {"format", "mp3"}});
    ASSERT_EQ(reply.status, 200u) << reply.body;
    std::vector<pid_t> converters;
    for (int i = 0; i < 500 && converters.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        converters = testing::children_of(service.pid());
    }
    ASSERT_FALSE(converters.empty());
    ASSERT_EQ(work_folders(tmp.path()).size(), 1u);

    kill(service.pid(), signal);
    EXPECT_EQ(service.child->wait(5s), 128 + signal);
    EXPECT_TRUE(ends_within(converters.front(), 1s)) << "ffmpeg still runs";
    if (signal != SIGKILL) {
        EXPECT_EQ(work_folders(tmp.path()), std::vector<std::string>{});
        return;
    }
    auto next = testing::start_service_process(tmp.path());
    ASSERT_NE(next.port, 0);
    EXPECT_EQ(work_folders(tmp.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, EndedMidConversion,
                         ::testing::Values(SIGKILL, SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string{sigabbrev_np(info.param)}; });

pid_t read_pid(const fs::path& file) {
    pid_t pid = 0;
    std::ifstream{file} >> pid;
    return pid;
}

// SIGKILL leaves the service no moment to end its work: the children it leads die with it, and
// the guardian ends what they started themselves (here a helper of yt-dlp's, as its own ffmpeg
// would be, which nothing else would end).
TEST(Lifecycle, KilledDuringALinkDownloadLeavesNoProcessOfTheJob) {
    testing::TempDir tmp;
    testing::use_fake_ytdlp(tmp.path());
    fs::create_directory(tmp / "pids");
    auto service =
        testing::start_service_process(tmp.path(), {"FAKE_YTDLP_PIDS=" + (tmp / "pids").string()});
    ASSERT_NE(service.port, 0);
    const auto reply = testing::post_form(service.port, "/youtube/download-video",
                                          {{"url", "https://youtu.be/silentLong0"}});
    ASSERT_EQ(reply.status, 200u) << reply.body;
    // The fake writes yt-dlp's own pid after its helper's.
    for (int i = 0; i < 1000 && !fs::exists(tmp / "pids/yt-dlp"); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(50ms);
    const pid_t pids[] = {read_pid(tmp / "pids/yt-dlp"), read_pid(tmp / "pids/helper")};
    for (const pid_t pid : pids) ASSERT_TRUE(pid > 0 && testing::is_running(pid));

    kill(service.pid(), SIGKILL);
    EXPECT_EQ(service.child->wait(5s), 128 + SIGKILL);
    EXPECT_TRUE(ends_within(pids[0], 1s)) << "yt-dlp still runs";
    EXPECT_TRUE(ends_within(pids[1], 1s)) << "yt-dlp's helper still runs";
    for (const pid_t pid : pids) kill(pid, SIGKILL);
}

// At its start the service removes the work folders of its naming and the staging folders that
// nobody holds locked, and nothing else.
TEST(Lifecycle, StartRemovesOnlyAbandonedWorkAndStagingFolders) {
    testing::TempDir tmp;
    const auto own = user_folder_in(tmp.path());
    const std::string uuid = "0b5e4ef2-5d8c-4c1e-9a47-1f0d3c2b7a60";
    const std::string staged = "harvelo-downloads/" + uuid;
    const std::string staged_in_use = "harvelo-downloads/1" + uuid.substr(1);
    const std::vector<std::string> abandoned{"harvelo-" + uuid, "ytaudio-" + uuid, staged};
    const std::vector<std::string> kept{"harvelo-downloads-x", "harvelo-not-a-uuid",
                                        "other-" + uuid, "ytvideo-" + uuid, staged_in_use};
    for (const auto& name : abandoned) fs::create_directories(own / name);
    for (const auto& name : kept) fs::create_directories(own / name);
    fs::permissions(own, fs::perms::owner_all);
    testing::write_file(own / abandoned[0] / "input_file");
    testing::write_file(own / staged / "song.mp3");
    testing::write_file(own / staged_in_use / "song.mp3");
    // Folders in use: a live process holds their locks.
    std::vector<int> held;
    for (const auto& name : {"ytvideo-" + uuid, staged_in_use}) {
        held.push_back(open((own / name).c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(held.back(), 0);
        ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
    }

    auto service = testing::start_service_process(tmp.path());
    ASSERT_NE(service.port, 0);
    for (const auto& name : abandoned) EXPECT_FALSE(fs::exists(own / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(own / name)) << name;
    EXPECT_TRUE(fs::exists(own / staged_in_use / "song.mp3"));
    for (const int fd : held) close(fd);
}

}  // namespace
}  // namespace harvelo
