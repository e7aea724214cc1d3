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
#include <thread>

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
    return testing::run_async(run_capture(shell(std::move(script)), timeout_seconds));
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
    const auto result = testing::run_async(run_capture(missing, 3600));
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
    EXPECT_TRUE(result->stderr_text == std::string(size, 'e'));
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

struct TimeOut {
    Result result;
    pid_t pid = 0;
    bool running_after = false;
};

asio::awaitable<TimeOut> time_out_then_end_child(std::filesystem::path pid_file) {
    TimeOut seen;
    seen.result =
        co_await run_capture(shell("echo $$ > " + pid_file.string() + "; exec sleep 60"), 1);
    seen.pid = read_pid(pid_file);
    seen.running_after = is_running(seen.pid);
    kill(seen.pid, SIGKILL);
    co_return seen;
}

TEST(RunCapture, TimeOutLeavesTheChildRunningAndReapsItWhenItEnds) {
    const testing::TempDir dir;
    // run_async returns only when nothing is left on its io_context, the background reaper
    // included.
    const auto seen = testing::run_async(time_out_then_end_child(dir / "pid"));
    ASSERT_FALSE(seen.result.has_value());
    EXPECT_EQ(seen.result.error(), "process timed out");
    ASSERT_GT(seen.pid, 0);
    EXPECT_TRUE(seen.running_after);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(seen.pid)));  // no zombie
}

asio::awaitable<pid_t> time_out_then_write(std::filesystem::path pid_file) {
    co_await run_capture(
        shell("echo $$ > " + pid_file.string() + "; sleep 2; echo late; exec sleep 60"), 1);
    co_return read_pid(pid_file);
}

TEST(RunCapture, AChildLeftAfterATimeOutHasNoReaderAndCannotPileUp) {
    const testing::TempDir dir;
    // Writing after the time-out ends the child on a broken pipe, which it can only meet when
    // the service closed its ends; run_async then returns once the reaper has collected it.
    const auto pid = testing::run_async(time_out_then_write(dir / "pid"));
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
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
                    const auto result = co_await run_capture(shell("echo out; exit 3"), 60);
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

}  // namespace
}  // namespace harvelo
