#include "process/pipes.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <string>

#include "url/utf8.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t max_line = 1024 * 1024;

using Clock = std::chrono::steady_clock;

// What the readers and the follower share on the strand: the hooks, which the readers call for
// each line as it is read, when a line last came, and a timer on which the follower waits out
// quiet periods. A reader wakes the follower early, by cancelling that wait, only when a stream
// is over or a hook stopped the following: never once per line.
struct Following {
    Following(const asio::any_io_executor& executor, const LineHooks& hooks)
        : hooks{hooks}, wake{executor} {}
    const LineHooks& hooks;
    Clock::time_point last_line = Clock::now();
    int open_streams = 0;
    bool stopped = false;
    asio::steady_timer wake;
};

// Stays until the operation is cancelled, so that a reader that is done never ends the group of
// readers by itself: only the follower does.
asio::awaitable<void> stay() {
    asio::steady_timer forever{co_await asio::this_coro::executor,
                               asio::steady_timer::time_point::max()};
    co_await forever.async_wait(as_result);
}

asio::awaitable<void> drop_all(Pipe& pipe) {
    std::array<char, 16384> sink;
    while (true) {
        const auto [error, size] = co_await pipe.async_read_some(asio::buffer(sink), as_result);
        if (error) co_return;
    }
}

// Hands the complete lines at the front of `buffer` to the hooks; false at a line that ends the
// stream (not UTF-8, unless the hooks repair it) and when a hook stops the following.
bool hand_out_lines(std::string& buffer, Stream from, Following& following) {
    std::size_t start = 0;
    bool go_on = true;
    for (auto end = buffer.find('\n'); go_on && end != std::string::npos;
         end = buffer.find('\n', start)) {
        std::string_view line{buffer.data() + start, end - start};
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::string repaired;
        if (!is_valid_utf8(line)) {
            if (following.hooks.invalid_utf8 == InvalidUtf8::ends_stream) {
                go_on = false;
                break;
            }
            repaired = to_valid_utf8(line);
            line = repaired;
        }
        start = end + 1;
        following.last_line = Clock::now();
        if (following.hooks.on_line(line, from)) {
            following.stopped = true;
            following.wake.cancel();
            go_on = false;
        }
    }
    buffer.erase(0, start);
    return go_on;
}

// Reads the lines of a stream and hands them out until the stream is over, then drops the rest
// of it.
asio::awaitable<void> read_lines(Pipe& pipe, Stream from, Following& following) {
    std::string buffer;
    bool good = true;
    while (good) {
        const auto [error, size] = co_await asio::async_read_until(
            pipe, asio::dynamic_buffer(buffer, max_line), '\n', as_result);
        if (error == asio::error::operation_aborted) co_return;
        const bool ended = error == asio::error::eof;
        if (ended && !buffer.empty()) buffer.push_back('\n');
        good = !error || ended ? hand_out_lines(buffer, from, following) && !ended : false;
    }
    --following.open_streams;
    following.wake.cancel();
    co_await drop_all(pipe);
}

asio::awaitable<void> read_stream(Pipe& pipe, Stream from, Following& following) {
    co_await asio::this_coro::throw_if_cancelled(false);
    co_await read_lines(pipe, from, following);
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() == asio::cancellation_type::none) co_await stay();
}

// Waits out quiet periods, calling `on_quiet` after each one that brought no line, until a hook
// stops the following (true) or both streams are over (false).
asio::awaitable<bool> watch(Following& following, std::chrono::milliseconds quiet) {
    auto quiet_since = following.last_line;
    while (true) {
        if (following.stopped) co_return true;
        if (following.open_streams == 0) co_return false;
        const auto from = std::max(following.last_line, quiet_since);
        following.wake.expires_at(from + quiet);
        const auto [woken] = co_await following.wake.async_wait(as_result);
        if (woken || following.last_line > from) continue;
        if (following.hooks.on_quiet()) co_return true;
        quiet_since = Clock::now();
    }
}

}  // namespace

asio::awaitable<bool> follow_lines(Pipe& out, Pipe& err, std::chrono::milliseconds quiet,
                                   LineHooks hooks) {
    Following following{co_await asio::this_coro::executor, hooks};
    following.open_streams = 2;
    const auto outcome =
        co_await (watch(following, quiet) || (read_stream(out, Stream::out, following) &&
                                              read_stream(err, Stream::err, following)));
    co_return std::get<0>(outcome);
}

}  // namespace harvelo
