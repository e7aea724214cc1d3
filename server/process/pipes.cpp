#include "pipes.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>

#include "url/utf8.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> sleep_for(std::chrono::milliseconds wait) {
    asio::steady_timer timer{co_await asio::this_coro::executor, wait};
    co_await timer.async_wait(as_result);
}

asio::awaitable<bool> cancelled() {
    const auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

asio::awaitable<LineEvent> LineReader::next(std::chrono::milliseconds wait) {
    if (!ended_ && buffer_.find('\n') == std::string::npos) {
        // A read cut short by the wait keeps what it has read in the buffer.
        const auto outcome = co_await (read_to_line_end() || sleep_for(wait));
        if (outcome.index() == 1) co_return LineEvent{LineEvent::Kind::quiet, {}};
    }
    co_return take_line();
}

asio::awaitable<void> LineReader::read_to_line_end() {
    const auto [error, size] =
        co_await asio::async_read_until(pipe_, asio::dynamic_buffer(buffer_), '\n', as_result);
    if (error && error != asio::error::operation_aborted) {
        ended_ = true;
        failed_ = error != asio::error::eof;
    }
}

LineEvent LineReader::take_line() {
    std::string line;
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
    } else if (failed_ || buffer_.empty()) {
        return {LineEvent::Kind::end, {}};
    } else {
        line = std::exchange(buffer_, {});
    }
    if (line.ends_with('\r')) line.pop_back();
    if (!is_valid_utf8(line)) {
        ended_ = failed_ = true;
        buffer_.clear();
        return {LineEvent::Kind::end, {}};
    }
    return {LineEvent::Kind::line, std::move(line)};
}

asio::awaitable<void> discard_until_cancelled(Pipe& pipe) {
    co_await asio::this_coro::throw_if_cancelled(false);
    std::array<char, 16384> sink;
    while (true) {
        const auto [error, size] = co_await pipe.async_read_some(asio::buffer(sink), as_result);
        if (error) break;
    }
    if (co_await cancelled()) co_return;
    // Staying until cancelled leaves the end of the race to the work beside it.
    asio::steady_timer forever{co_await asio::this_coro::executor,
                               asio::steady_timer::time_point::max()};
    co_await forever.async_wait(as_result);
}

}  // namespace harvelo
