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

#include "support/child.hpp"
#include "support/forms.hpp"
#include "support/media.hpp"
#include "support/temp_dir.hpp"

namespace harvelo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view listening_prefix = "Harvelo local service listening on 127.0.0.1:";

// The processes whose parent is `pid`.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator{"/proc"}) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat{entry.path() / "stat"};
        std::string text;
        std::getline(stat, text);
        const auto after_name = text.rfind(')');
        if (after_name == std::string::npos) continue;
        std::istringstream fields{text.substr(after_name + 2)};
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == pid && state != 'Z') found.push_back(std::stoi(name));
    }
    return found;
}

bool is_running(pid_t pid) {
    std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
    std::string text;
    std::getline(stat, text);
    const auto state_at = text.rfind(')') + 2;
    return !text.empty() && state_at < text.size() && text[state_at] != 'Z';
}

// The headless service started in `tmp` as its temporary directory; the port it listens on.
struct StartedService {
    std::unique_ptr<testing::Child> child;
    std::uint16_t port = 0;
};

StartedService start_service(const testing::TempDir& tmp) {
    auto child = std::make_unique<testing::Child>(
        std::vector<std::string>{HARVELO_SERVICE_BINARY, "--port", "0"},
        std::vector<std::string>{"TMPDIR=" + tmp.path().string()});
    const auto line = child->stdout_line(10s).value_or("");
    EXPECT_TRUE(line.starts_with(listening_prefix)) << line;
    if (!line.starts_with(listening_prefix)) return {std::move(child), 0};
    return {std::move(child),
            static_cast<std::uint16_t>(std::stoi(line.substr(listening_prefix.size())))};
}

// The names in `folder` that begin with `prefix`.
std::vector<std::string> names_starting(const fs::path& folder, std::string_view prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator{folder}) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(prefix)) names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    for (auto waited = 0ms; waited < limit && is_running(pid); waited += 10ms) {
        std::this_thread::sleep_for(10ms);
    }
    return !is_running(pid);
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
    auto service = start_service(tmp);
    ASSERT_NE(service.port, 0);
    const auto reply =
        testing::post_form(service.port, "/convert", {{"file", tone, true}, {"format", "mp3"}});
    ASSERT_EQ(reply.status, 200u) << reply.body;
    std::vector<pid_t> converters;
    for (int i = 0; i < 500 && converters.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        converters = children_of(service.child->pid());
    }
    ASSERT_FALSE(converters.empty());
    ASSERT_EQ(names_starting(tmp.path(), "harvelo-").size(), 1u);

    kill(service.child->pid(), signal);
    EXPECT_EQ(service.child->wait(5s), 128 + signal);
    EXPECT_TRUE(ends_within(converters.front(), 1s)) << "ffmpeg still runs";
    if (signal != SIGKILL) {
        EXPECT_EQ(names_starting(tmp.path(), "harvelo-"), std::vector<std::string>{});
        return;
    }
    auto next = start_service(tmp);
    EXPECT_EQ(names_starting(tmp.path(), "harvelo-"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, EndedMidConversion,
                         ::testing::Values(SIGKILL, SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string{sigabbrev_np(info.param)}; });

// At its start the service removes the work folders of its naming that nobody holds locked, and
// nothing else.
TEST(Lifecycle, StartRemovesOnlyAbandonedWorkFolders) {
    testing::TempDir tmp;
    const std::string uuid = "0b5e4ef2-5d8c-4c1e-9a47-1f0d3c2b7a60";
    const std::vector<std::string> abandoned{"harvelo-" + uuid, "ytaudio-" + uuid};
    const std::vector<std::string> kept{"harvelo-downloads-x", "harvelo-not-a-uuid",
                                        "other-" + uuid, "ytvideo-" + uuid};
    for (const auto& name : abandoned) fs::create_directory(tmp / name);
    for (const auto& name : kept) fs::create_directory(tmp / name);
    testing::write_file(tmp / abandoned[0] / "input_file");
    // A folder in use: a live process holds its lock.
    const int held = open((tmp / ("ytvideo-" + uuid)).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    auto service = start_service(tmp);
    ASSERT_NE(service.port, 0);
    for (const auto& name : abandoned) EXPECT_FALSE(fs::exists(tmp / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(tmp / name)) << name;
    close(held);
}

}  // namespace
}  // namespace harvelo
