/*
 * Runs shell scripts and records, event by event, what LineReader yields from a child's standard
 * output. read_lines_of drives the coroutine read_lines to its end; that asks for events until the
 * end event, collects the child and hands back a Reading for the tests to compare.
 */
#include <gtest/gtest.h>

#include "process/child_process.hpp"
#include "support/run_async.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct Reading {
    std::vector<std::string> lines;  // the lines, then "<end>"
    int quiet_periods = 0;
};

asio::awaitable<Reading> read_lines(std::string script) {
    const Command command{.program = "/bin/sh", .args = {"-c", std::move(script)}, .env = {}};
    auto child = ChildProcess::spawn(co_await asio::this_coro::executor, command);
    Reading reading;
    LineReader reader{child->out()};
    for (bool reading_on = true; reading_on;) {
        auto event = co_await reader.next(50ms);
        switch (event.kind) {
            case LineEvent::Kind::line:
                reading.lines.push_back(std::move(event.text));
                break;
            case LineEvent::Kind::quiet:
                ++reading.quiet_periods;
                break;
            case LineEvent::Kind::end:
                reading.lines.emplace_back("<end>");
                // A break inside the switch leaves the switch alone, so this flag is what ends the
                // loop; another next() after the end event is thereby avoided.
                reading_on = false;
                break;
        }
    }
    co_await child->wait();
    co_return reading;
}

Reading read_lines_of(std::string script) {
    return testing::run_async(on_own_strand(read_lines(std::move(script))));
}

TEST(LineReader, KeepsAPartLineAcrossQuietPeriods) {
    const auto reading = read_lines_of(R"(printf 'one\r\ntw'; sleep 1; printf 'o\n\nlast')");
    EXPECT_EQ(reading.lines, (std::vector<std::string>{"one", "two", "", "last", "<end>"}));
    EXPECT_GT(reading.quiet_periods, 0);
}

TEST(LineReader, LineThatIsNotUtf8EndsTheReading) {
    // The second line holds the byte 0xFF. Neither it nor the well-formed "after" is delivered:
    // the end event follows "good" directly.
    const auto reading = read_lines_of(R"(printf 'good\nb\377d\nafter\n')");
    EXPECT_EQ(reading.lines, (std::vector<std::string>{"good", "<end>"}));
}

}  // namespace
}  // namespace harvelo
