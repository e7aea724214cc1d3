#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <string>
#include <utility>
#include <variant>

namespace harvelo {

// The service's end of a child's output stream.
using Pipe = boost::asio::posix::stream_descriptor;

// Runs `work` on a strand of the caller's executor. The runners wait for several operations side
// by side; on the strand their completions never run at the same time on two runtime threads.
template <class T>
boost::asio::awaitable<T> on_own_strand(boost::asio::awaitable<T> work) {
    auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
    co_return co_await boost::asio::co_spawn(strand, std::move(work), boost::asio::use_awaitable);
}

// What waiting for the next line of a pipe gave.
struct LineEvent {
    enum class Kind {
        line,   // a complete line, in `text`
        quiet,  // the wait passed without a complete line
        end,    // the stream ended, reading failed, or a line was not valid UTF-8
    };
    Kind kind;
    std::string text;
};

// Reads a pipe line by line, each wait bounded. A line ends at a line feed, which is dropped
// with a carriage return before it; the bytes after the last line feed form a last line at the
// end of the stream. A partly read line is kept across quiet periods.
class LineReader {
  public:
    explicit LineReader(Pipe& pipe) : pipe_{pipe} {}
    boost::asio::awaitable<LineEvent> next(std::chrono::milliseconds wait);

  private:
    boost::asio::awaitable<void> read_to_line_end();
    LineEvent take_line();

    Pipe& pipe_;
    std::string buffer_;
    bool ended_ = false;
    bool failed_ = false;
};

// Reads and drops everything `pipe` delivers until cancelled, staying after the stream's end.
boost::asio::awaitable<void> discard_until_cancelled(Pipe& pipe);

// Runs `work` while the child's other stream is drained and dropped, so that the child never
// stalls on a full pipe; the draining stops when `work` ends.
template <class T>
boost::asio::awaitable<T> while_discarding(Pipe& pipe, boost::asio::awaitable<T> work) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto outcome = co_await (std::move(work) || discard_until_cancelled(pipe));
    co_return std::get<0>(std::move(outcome));
}

}  // namespace harvelo
