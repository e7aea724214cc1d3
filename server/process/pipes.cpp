#include "pipes.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <string>

#include "url/utf8.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t max_line = 1024 * 1024;

// The lines read so far and not yet handled, shared on the strand by the readers and the
// follower, which a reader wakes by cancelling its wait.
struct LineQueue {
    explicit LineQueue(const asio::any_io_executor& executor) : wake{executor} {}
    std::deque<std::string> lines;
    int open_streams = 0;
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

// Moves the complete lines at the front of `buffer` to the queue; false at a line that ends the
// stream (not UTF-8).
bool queue_lines(std::string& buffer, LineQueue& queue) {
    std::size_t start = 0;
    for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n', start)) {
        std::string_view line{buffer.data() + start, end - start};
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!is_valid_utf8(line)) return false;
        queue.lines.emplace_back(line);
        start = end + 1;
    }
    buffer.erase(0, start);
    return true;
}

// Reads the lines of a watched stream into the queue until the stream is over, then drops the
// rest of it.
asio::awaitable<void> read_lines(Pipe& pipe, LineQueue& queue) {
    std::string buffer;
    bool good = true;
    while (good) {
        const auto [error, size] = co_await asio::async_read_until(
            pipe, asio::dynamic_buffer(buffer, max_line), '\n', as_result);
        if (error == asio::error::operation_aborted) co_return;
        const bool ended = error == asio::error::eof;
        if (ended && !buffer.empty()) buffer.push_back('\n');
        good = !error || ended ? queue_lines(buffer, queue) && !ended : false;
        queue.wake.cancel();
    }
    --queue.open_streams;
    queue.wake.cancel();
    co_await drop_all(pipe);
}

asio::awaitable<void> read_stream(Pipe& pipe, bool watched, LineQueue& queue) {
    co_await asio::this_coro::throw_if_cancelled(false);
    if (watched) {
        co_await read_lines(pipe, queue);
    } else {
        co_await drop_all(pipe);
    }
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() == asio::cancellation_type::none) co_await stay();
}

asio::awaitable<bool> hand_out(LineQueue& queue, std::chrono::milliseconds quiet,
                               const LineHooks& hooks) {
    while (true) {
        while (!queue.lines.empty()) {
            const auto line = std::move(queue.lines.front());
            queue.lines.pop_front();
            if (hooks.on_line(line)) co_return true;
        }
        if (queue.open_streams == 0) co_return false;
        queue.wake.expires_after(quiet);
        const auto [cancelled] = co_await queue.wake.async_wait(as_result);
        if (!cancelled && queue.lines.empty() && hooks.on_quiet()) co_return true;
    }
}

}  // namespace

asio::awaitable<bool> follow_lines(Pipe& out, Pipe& err, Watched watched,
                                   std::chrono::milliseconds quiet, LineHooks hooks) {
    LineQueue queue{co_await asio::this_coro::executor};
    const bool err_watched = watched == Watched::out_and_err;
    queue.open_streams = err_watched ? 2 : 1;
    const auto outcome =
        co_await (hand_out(queue, quiet, hooks) ||
                  (read_stream(out, true, queue) && read_stream(err, err_watched, queue)));
    co_return std::get<0>(outcome);
}

}  // namespace harvelo
