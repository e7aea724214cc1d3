/*
 * Runs a child and sums up its end as a RunEnd. The coroutine spawns it, lets follow_lines drive
 * the two hooks, then takes the exit code from the quiet hook or, when the streams ended first,
 * from a wait. Everything runs on one strand, so the hooks change the coroutine's locals without a
 * lock.
 */
#include "process/run_following.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "process/child_process.hpp"
#include "process/kill_on_stop.hpp"
#include "process/line_tail.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
constexpr std::chrono::milliseconds line_wait{200};

asio::awaitable<RunEnd> follow(Command command, std::stop_token stop, LineUse use,
                               InvalidUtf8 invalid_utf8) {
    if (stop.stop_requested()) co_return RunEnd{std::unexpected(std::string{stopped_run}), {}};
    const auto strand = co_await asio::this_coro::executor;
    auto child = ChildProcess::spawn(strand, command);
    if (!child) co_return RunEnd{std::unexpected(std::move(child.error())), {}};
    // Declared after child, so it is destroyed first and clears its pointer while the child still
    // exists.
    const KillOnStop kill_on_stop{stop, strand, *child};
    std::optional<int> exited;
    LineTail errors;
    LineHooks hooks{
        .on_line =
            [&](std::string_view line, Stream from) {
                // The callback sees lines of both streams, but only standard error lines it
                // declines reach the tail.
                if (!use(line, from) && from == Stream::err) errors.add(line);
                return false;
            },
        .on_quiet =
            [&] {
                exited = child->try_wait();
                return exited.has_value();
            },
        .invalid_utf8 = invalid_utf8,
    };
    co_await follow_lines(child->out(), child->err(), line_wait, std::move(hooks));
    // The quiet hook already has the exit code here, so no second wait is made.
    if (exited) co_return RunEnd{*exited, errors.text()};
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto exit = co_await child->wait();
    co_return RunEnd{std::move(exit), errors.text()};
}

}  // namespace

asio::awaitable<RunEnd> run_following(Command command, std::stop_token stop, LineUse use,
                                      InvalidUtf8 invalid_utf8) {
    co_return co_await on_own_strand(
        follow(std::move(command), std::move(stop), std::move(use), invalid_utf8));
}

}  // namespace harvelo
