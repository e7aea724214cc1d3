// What the headless service leaves behind when it is ended during its work, and what it cleans
// up at its next start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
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

// The pids of yt-dlp and of its helper in a link download that the service on `port` starts;
// the fake writes them into `pids`, yt-dlp's own after its helper's.
std::array<pid_t, 2> start_blocking_download(std::uint16_t port, const fs::path& pids) {
    const auto reply = testing::post_form(port, "/youtube/download-video",
                                          {{"url", "https://youtu.be/silentLong0"}});
    EXPECT_EQ(reply.status, 200u) << reply.body;
    for (int i = 0; i < 1000 && !fs::exists(pids / "yt-dlp"); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(50ms);
    return {read_pid(pids / "yt-dlp"), read_pid(pids / "helper")};
}

// A headless service that runs the fake yt-dlp, which notes its pids in the folder `pids`.
class WithService : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::use_fake_ytdlp(tmp.path());
        fs::create_directory(pids);
        service = testing::start_service_process(tmp.path(), {"FAKE_YTDLP_PIDS=" + pids.string()});
        ASSERT_NE(service.port, 0);
    }

    // SIGKILL of the service: yt-dlp and its helper `pids` end with it.
    void expect_killing_ends(const std::array<pid_t, 2>& pids) {
        kill(service.pid(), SIGKILL);
        EXPECT_EQ(service.child->wait(5s), 128 + SIGKILL);
        EXPECT_TRUE(ends_within(pids[0], 1s)) << "yt-dlp still runs";
        EXPECT_TRUE(ends_within(pids[1], 1s)) << "yt-dlp's helper still runs";
        for (const pid_t pid : pids) kill(pid, SIGKILL);
    }

    testing::TempDir tmp;
    fs::path pids = tmp / "pids";
    testing::ServiceProcess service;
};

// SIGKILL leaves the service no moment to end its work: the children it leads die with it, and
// the guardian ends what they started themselves (here a helper of yt-dlp's, as its own ffmpeg
// would be, which nothing else would end).
TEST_F(WithService, KilledDuringALinkDownloadLeavesNoProcessOfTheJob) {
    const auto started = start_blocking_download(service.port, pids);
    for (const pid_t pid : started) ASSERT_TRUE(pid > 0 && testing::is_running(pid));
    expect_killing_ends(started);
}

// The pipes that `pid` holds, as /proc names them ("pipe:[inode]"), with their descriptors.
std::map<std::string, int> pipes_of(pid_t pid) {
    std::map<std::string, int> pipes;
    std::error_code ec;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (fs::directory_iterator it{fds, ec}, end; !ec && it != end; it.increment(ec)) {
        std::error_code unreadable;
        const auto target = fs::read_symlink(it->path(), unreadable).string();
        if (target.starts_with("pipe:")) pipes[target] = std::stoi(it->path().filename());
    }
    return pipes;
}

// The guardian of a service: its pid, and the service's descriptor of the pipe between them.
struct Guardian {
    pid_t pid = 0;
    int service_fd = -1;
};

// The guardian of the service `service`, other than `not_this`: the "harvelo-guard" process that
// holds one of its pipes; waited for up to 5 s, nothing when none was seen.
std::optional<Guardian> guardian_of(pid_t service, pid_t not_this = 0) {
    for (int tries = 0; tries < 500; ++tries) {
        const auto service_pipes = pipes_of(service);
        std::error_code ec;
        for (fs::directory_iterator it{"/proc", ec}, end; !ec && it != end; it.increment(ec)) {
            const auto name = it->path().filename().string();
            if (!std::ranges::all_of(name, ::isdigit) || std::stoi(name) == not_this) continue;
            std::string comm;
            std::getline(std::ifstream{it->path() / "comm"}, comm);
            if (comm != "harvelo-guard") continue;
            for (const auto& [pipe, fd] : pipes_of(std::stoi(name))) {
                if (service_pipes.contains(pipe)) {
                    return Guardian{std::stoi(name), service_pipes.at(pipe)};
                }
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// The bytes `pid` has read so far.
long bytes_read(pid_t pid) {
    std::ifstream io{"/proc/" + std::to_string(pid) + "/io"};
    std::string key;
    long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

// Waits up to 5 s until `pid` has read at least `bytes`; whether it did.
bool reads_at_least(pid_t pid, long bytes) {
    for (int tries = 0; tries < 500 && bytes_read(pid) < bytes; ++tries) {
        std::this_thread::sleep_for(10ms);
    }
    return bytes_read(pid) >= bytes;
}

// A record of the pipe's: an ended group, which the guardian ignores.
constexpr std::array<std::int32_t, 2> harmless_record{0, 0};
constexpr long record_size = sizeof harmless_record;

// A stopped guardian whose pipe is full holds up no request: the groups that begin meanwhile are
// kept by the service and sent once the guardian reads again, so that SIGKILL of the service
// still ends what a child started.
TEST_F(WithService, AStoppedGuardianHoldsUpNoRequestAndLearnsTheGroupsLater) {
    const auto guardian = guardian_of(service.pid());
    ASSERT_TRUE(guardian);
    ASSERT_EQ(kill(guardian->pid, SIGSTOP), 0);
    // The service's pipe, opened anew through /proc and filled to the brim.
    const auto pipe_path =
        "/proc/" + std::to_string(service.pid()) + "/fd/" + std::to_string(guardian->service_fd);
    const int filler = open(pipe_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0) << std::strerror(errno);
    while (write(filler, harmless_record.data(), record_size) == record_size) {
    }

    std::array<pid_t, 2> started{};
    auto requests = std::async(std::launch::async, [&] {
        for (int i = 0; i < 3; ++i) started = start_blocking_download(service.port, pids);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(testing::request(service.port, "GET", "/health").status, 200u);
        }
    });
    const bool answered = requests.wait_for(10s) == std::future_status::ready;
    int waiting = 0;
    ASSERT_EQ(ioctl(filler, FIONREAD, &waiting), 0);
    const long read_before = bytes_read(guardian->pid);
    kill(guardian->pid, SIGCONT);
    requests.get();
    close(filler);
    EXPECT_TRUE(answered) << "requests were held up by the stopped guardian";
    // What was waiting, and then at least a record that forgets all and one for a group.
    EXPECT_TRUE(reads_at_least(guardian->pid, read_before + waiting + 2 * record_size));
    for (const pid_t pid : started) ASSERT_TRUE(pid > 0 && testing::is_running(pid));
    expect_killing_ends(started);
}

// A guardian that ends is replaced by a new one, which learns the groups that were live.
TEST_F(WithService, AKilledGuardianIsReplacedAndLearnsTheLiveGroups) {
    const auto started = start_blocking_download(service.port, pids);
    for (const pid_t pid : started) ASSERT_TRUE(pid > 0 && testing::is_running(pid));
    const auto first = guardian_of(service.pid());
    ASSERT_TRUE(first);
    kill(first->pid, SIGKILL);
    const auto second = guardian_of(service.pid(), first->pid);
    ASSERT_TRUE(second) << "no new guardian";
    EXPECT_TRUE(reads_at_least(second->pid, 2 * record_size));
    expect_killing_ends(started);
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
