// What the headless service leaves behind when it is ended abruptly.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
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

TEST(Lifecycle, ConversionsDieWithAKilledService) {
    testing::TempDir tmp;
    testing::make_tone(tmp / "long.wav", 300);
    std::ifstream in{tmp / "long.wav", std::ios::binary};
    const std::string tone{std::istreambuf_iterator<char>{in}, {}};
    testing::Child service{{HARVELO_SERVICE_BINARY, "--port", "0"},
                           {"TMPDIR=" + tmp.path().string()}};
    const auto line = service.stdout_line(10s).value_or("");
    ASSERT_TRUE(line.starts_with(listening_prefix)) << line;
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(listening_prefix.size())));
    const auto reply =
        testing::post_form(port, "/convert", {{"file", tone, true}, {"format", "mp3"}});
    ASSERT_EQ(reply.status, 200u) << reply.body;

    std::vector<pid_t> converters;
    for (int i = 0; i < 500 && converters.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        converters = children_of(service.pid());
    }
    ASSERT_FALSE(converters.empty());
    kill(service.pid(), SIGKILL);
    service.wait(5s);
    for (int i = 0; i < 100 && is_running(converters.front()); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(is_running(converters.front()));
}

}  // namespace
}  // namespace harvelo
