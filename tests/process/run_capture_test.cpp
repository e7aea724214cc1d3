#include "process/run_capture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stop_token>
#include <thread>
#include <vector>

#include "process/run_end.hpp"
#include "support/run_async.hpp"
#include "support/temp_dir.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
using Result = std::expected<CapturedOutput, std::string>;

Command shell(std::string script) {
    return Command{.program = "/bin/sh", .args = {"-c", std::move(script)}, .env = {}};
}

Result capture(std::string script, std::uint64_t timeout_seconds = 60) {
    return testing::run_async(run_capture(
        shell(std::move(script)), {.seconds = timeout_seconds, .stdout_bytes = 100'000'000}));
}

pid_t read_pid(const std::filesystem::path& file) {
    pid_t pid = 0;
    std::ifstream{file} >> pid;
    return pid;
}

// Whether `pid` is a live process, not a zombie awaiting collection.
bool is_running(pid_t pid) {
    std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
    std::string text;
    std::getline(stat, text);
    const auto state_at = text.rfind(')') + 2;
    return !text.empty() && state_at < text.size() && text[state_at] != 'Z';
}

TEST(RunCapture, MissingProgramFailsToSpawnAtOnce) {
    const Command missing{.program = "/nonexistent/tool", .args = {}, .env = {}};
    const auto result = testing::run_async(run_capture(missing, {3600, 1024}));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("failed to spawn: ")) << result.error();
    EXPECT_TRUE(result.error().ends_with(" (os error 2)")) << result.error();
}

TEST(RunCapture, GivesBothStreamsDecodedAndTheExitCode) {
    const auto result = capture(R"(printf 'a\377b\n'; printf 'c\355\240\200' >&2; exit 7)");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->stdout_text,
              "a\xef\xbf\xbd"
              "b\n");
    EXPECT_EQ(result->stderr_text, "c\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(result->code, 7);
}

TEST(RunCapture, ChildKilledBySignalHasCodeMinusOne) {
    const auto result = capture("kill -KILL $$");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->code, -1);
}

TEST(RunCapture, DrainsMegabytesOnBothStreams) {
    // Standard error is filled first: a runner that read the streams one after the other would
    // leave the child blocked on a full pipe until the time limit.
    constexpr std::size_t size = 4'000'000;
    const auto result = capture(
        "head -c 4000000 /dev/zero | tr '\\0' e >&2;"
        "head -c 4000000 /dev/zero | tr '\\0' o");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->code, 0);
    EXPECT_TRUE(result->stderr_text == std::string(16 * 1024, 'e'));  // its end only
    EXPECT_TRUE(result->stdout_text == std::string(size, 'o'));
}

TEST(RunCapture, ChildGetsNoOtherDescriptorOfTheService) {
    const int inheritable = dup(STDIN_FILENO);  // without close-on-exec
    ASSERT_GE(inheritable, 3);
    const auto result = capture("ls /proc/$$/fd");
    close(inheritable);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->stdout_text, "0\n1\n2\n");
}

// Past its time limit the child is killed with whatever it started in its group; the background
// reaper collects it before run_async returns.
TEST(RunCapture, TimeOutKillsTheChildWithWhatItStarted) {
    const testing::TempDir dir;
    const auto result = capture("sleep 60 & echo $! > " + (dir / "helper").string() +
                                    "; echo $$ > " + (dir / "child").string() + "; exec sleep 60",
                                1);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "process timed out");
    const pid_t child = read_pid(dir / "child");
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child)));  // nor a zombie
    const pid_t helper = read_pid(dir / "helper");
    for (int i = 0; i < 100 && is_running(helper); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    EXPECT_FALSE(is_running(helper));
}

// A stop asked while the child runs kills it with whatever it started, long before its time
// limit; a stop asked before the run starts nothing.
TEST(RunCapture, AStopKillsTheChildWithWhatItStarted) {
    const testing::TempDir dir;
    std::stop_source stop;
    std::jthread stopper{[&] {
        while (!std::filesystem::exists(dir / "helper")) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        stop.request_stop();
    }};
    const auto result = testing::run_async(
        run_capture(shell("sleep 60 & echo $! > " + (dir / "helper").string() + "; exec sleep 60"),
                    {.seconds = 3600, .stdout_bytes = 1024}, stop.get_token()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), stopped_run);
    const pid_t helper = read_pid(dir / "helper");
    for (int i = 0; i < 100 && is_running(helper); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    EXPECT_FALSE(is_running(helper));

    const auto not_started =
        testing::run_async(run_capture(shell("touch " + (dir / "ran").string()),
                                       {.seconds = 60, .stdout_bytes = 1024}, stop.get_token()));
    ASSERT_FALSE(not_started.has_value());
    EXPECT_EQ(not_started.error(), stopped_run);
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

// A child that reads its standard input finds it empty, even while the service's own standard
// input is a pipe that nobody closes.
TEST(RunCapture, ChildReadsNothingFromStandardInput) {
    int never_closed[2];
    ASSERT_EQ(pipe(never_closed), 0);
    const int saved = dup(STDIN_FILENO);
    dup2(never_closed[0], STDIN_FILENO);
    const auto result = capture("cat; echo read to the end", 10);
    dup2(saved, STDIN_FILENO);
    for (const int fd : {saved, never_closed[0], never_closed[1]}) close(fd);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->stdout_text, "read to the end\n");
}

// Standard output beyond the caller's cap ends the run at once, in memory or to a file: a child
// that would write without end is killed, not read for the whole time limit.
TEST(RunCapture, OutputPastItsCapEndsTheRunAndTheChild) {
    const testing::TempDir dir;
    const auto file = open((dir / "out").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    const CaptureLimits limits{.seconds = 3600, .stdout_bytes = 1'000'000};
    const auto in_memory = testing::run_async(run_capture(shell("exec yes"), limits));
    const auto to_file = testing::run_async(run_capture(shell("exec yes"), limits, file));
    close(file);
    for (const auto* result : {&in_memory, &to_file}) {
        ASSERT_FALSE(result->has_value());
        EXPECT_EQ(result->error(), output_too_large);
    }
    EXPECT_LE(std::filesystem::file_size(dir / "out"), 1'000'000u);
    // Up to the cap, the file gets what the child wrote.
    const auto fits = open((dir / "fits").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    const auto written = testing::run_async(run_capture(shell("echo hello"), limits, fits));
    close(fits);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(written->stdout_text, "");
    std::ifstream in{dir / "fits"};
    const std::string text{std::istreambuf_iterator<char>{in}, {}};
    EXPECT_EQ(text, "hello\n");
}

// Of a flood on standard error only the end is kept, starting at a whole character: here 16,384
// bytes end in 5,461 three-byte characters and one byte of the character before them.
TEST(RunCapture, StandardErrorKeepsOnlyItsEnd) {
    const auto result = capture("yes '\u20ac' | tr -d '\\n' | head -c 600000 >&2");
    ASSERT_TRUE(result.has_value()) << result.error();
    std::string euros;
    for (int i = 0; i < 5461; ++i) euros += "\u20ac";
    EXPECT_TRUE(result->stderr_text == euros) << result->stderr_text.size();
}

// Children started and ended side by side on an io_context run by several threads reuse one
// another's descriptor numbers; each must still be waited for until it has really ended.
TEST(RunCapture, ChildrenSideBySideAreEachWaitedForToTheirEnd) {
    constexpr int lanes = 8;
    constexpr int runs_per_lane = 40;
    asio::io_context context;
    std::atomic<int> wrong_endings{0};
    for (int lane = 0; lane < lanes; ++lane) {
        asio::co_spawn(
            asio::make_strand(context),
            [](std::atomic<int>& wrong) -> asio::awaitable<void> {
                for (int run = 0; run < runs_per_lane; ++run) {
                    const auto result = co_await run_capture(shell("echo out; exit 3"), {60, 1024});
                    if (!result || result->code != 3 || result->stdout_text != "out\n") ++wrong;
                }
            }(wrong_endings),
            asio::detached);
    }
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { context.run(); });
    threads.clear();
    EXPECT_EQ(wrong_endings, 0);
}

// The nice value and scheduling policy (fields 19 and 41 of /proc/<pid>/stat) of the child and of
// a program it starts, one line each, against those of this process.
TEST(RunCapture, AnIdleChildAndWhatItStartsYieldTheProcessor) {
    const auto scheduling = [](const std::string& stat) {
        return "cut -d' ' -f19,41 " + stat + "; ";
    };
    std::string own;
    std::getline(std::ifstream{"/proc/self/stat"}, own);
    const auto own_fields = [&] {
        std::istringstream fields{own.substr(own.rfind(')') + 2)};
        std::vector<std::string> values{3};  // state is field 3
        for (std::string word; fields >> word;) values.push_back(word);
        return values[19] + " " + values[41];
    }();
    for (const auto priority : {Priority::normal, Priority::idle}) {
        auto command = shell(scheduling("/proc/$$/stat") + scheduling("/proc/self/stat"));
        command.priority = priority;
        const auto result = testing::run_async(run_capture(command, {60, 1024}));
        ASSERT_TRUE(result.has_value()) << result.error();
        std::istringstream lines{result->stdout_text};
        std::string child;
        std::string grandchild;
        std::getline(lines, child);
        std::getline(lines, grandchild);
        EXPECT_EQ(grandchild, child);
        if (priority == Priority::normal) {
            EXPECT_EQ(child, own_fields);
        } else {
            // SCHED_IDLE is policy 5; where the system refuses it, nice 19 stands in.
            EXPECT_TRUE(child.ends_with(" 5") || child.starts_with("19 ")) << child;
        }
    }
}

}  // namespace
}  // namespace harvelo
