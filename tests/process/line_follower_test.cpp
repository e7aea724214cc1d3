/*
 * Runs small shell scripts as child processes and checks what follow_lines reports of their two
 * output streams. follow_script carries a plain test into the coroutine follow, which spawns the
 * child, lets the hooks fill a Following, then kills and collects the child. The tests compare
 * that finished record.
 */
#include <gtest/gtest.h>

#include "process/child_process.hpp"
#include "support/run_async.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct Following {
    std::vector<std::string> lines;
    std::vector<std::string> err_lines;
    int quiet_periods = 0;
    bool stopped = false;
};

// Follows the lines of a shell script; stops at a line "stop".
asio::awaitable<Following> follow(std::string script, InvalidUtf8 invalid_utf8) {
    const Command command{.program = "/bin/sh", .args = {"-c", std::move(script)}, .env = {}};
    auto child = ChildProcess::spawn(co_await asio::this_coro::executor, command);
    Following seen;
    // The hooks write through references into this coroutine's frame, so seen has to outlive the
    // awaited follow_lines; what on_line returns is the wish to stop.
    LineHooks hooks{.on_line =
                        [&](std::string_view line, Stream from) {
                            (from == Stream::out ? seen.lines : seen.err_lines).emplace_back(line);
                            return line == "stop";
                        },
                    .on_quiet =
                        [&] {
                            ++seen.quiet_periods;
                            return false;
                        },
                    .invalid_utf8 = invalid_utf8};
    seen.stopped = co_await follow_lines(child->out(), child->err(), 50ms, hooks);
    // After a stop the script may still be running, as with the "sleep 30" below; without the
    // kill, the wait would last as long as the script.
    child->kill();
    co_await child->wait();
    co_return seen;
}

Following follow_script(std::string script, InvalidUtf8 invalid_utf8 = InvalidUtf8::ends_stream) {
    return testing::run_async(on_own_strand(follow(std::move(script), invalid_utf8)));
}

using Lines = std::vector<std::string>;

TEST(LineFollower, KeepsAPartLineAcrossQuietPeriods) {
    // The pause of one second cuts "two" after "tw" and spans many periods of 50 ms. The carriage
    // return is dropped, the empty line counts, and so does "last" without a newline.
    const auto seen = follow_script(R"(printf 'one\r\ntw'; sleep 1; printf 'o\n\nlast')");
    EXPECT_EQ(seen.lines, (Lines{"one", "two", "", "last"}));
    EXPECT_GT(seen.quiet_periods, 0);
    EXPECT_FALSE(seen.stopped);
}

TEST(LineFollower, ALineThatIsNotUtf8EndsItsStreamUnlessRepaired) {
    // Octal 377 is the byte 0xFF, which no UTF-8 text contains.
    const auto script = R"(printf 'good\nb\377d\nafter\n')";
    EXPECT_EQ(follow_script(script).lines, (Lines{"good"}));
    EXPECT_EQ(follow_script(script, InvalidUtf8::repaired).lines,
              (Lines{"good", "b\uFFFDd", "after"}));
}

TEST(LineFollower, FollowsBothStreamsAndTellsThemApart) {
    // Standard error is filled far beyond a pipe's capacity first: a follower that did not drain
    // it would leave the child blocked for ever.
    const std::string script =
        "head -c 1000000 /dev/zero | tr '\\0' e >&2; echo >&2; echo out; echo err >&2";
    const auto both = follow_script(script);
    EXPECT_EQ(both.lines, (Lines{"out"}));
    EXPECT_EQ(both.err_lines, (Lines{std::string(1000000, 'e'), "err"}));
    EXPECT_FALSE(both.stopped);
}

TEST(LineFollower, AHookStopsTheFollowingAtOnce) {
    const auto seen = follow_script("echo a; echo stop; echo b; sleep 30");
    EXPECT_EQ(seen.lines, (Lines{"a", "stop"}));
    EXPECT_TRUE(seen.stopped);
}

}  // namespace
}  // namespace harvelo
