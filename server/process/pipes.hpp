#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <string_view>
#include <utility>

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

// Which of a child's two output streams a line came from.
enum class Stream { out, err };

// What becomes of a line that is not valid UTF-8: it ends its stream, or it is handed on with its
// invalid bytes replaced by U+FFFD (for a child that echoes text from its input files).
enum class InvalidUtf8 { ends_stream, repaired };

// What a runner does with each line and with each quiet period. Returning true stops following.
struct LineHooks {
    std::function<bool(std::string_view line, Stream from)> on_line;
    std::function<bool()> on_quiet;
    InvalidUtf8 invalid_utf8 = InvalidUtf8::ends_stream;
};

// Follows the lines of a child's standard output and error, in arrival order. A line ends at a
// line feed, which is dropped with a carriage return before it; the bytes after the last line
// feed of a stream form its last line. `on_quiet` is called whenever `quiet` passes without a
// complete line; a partly read line is kept across quiet periods. A stream is over at its end, on
// a read failure, or at a line that is longer than 1 MiB or (unless the hooks repair it) is not
// valid UTF-8 (the rest of that stream is then read and dropped, so that the child never stalls on
// a full pipe). Gives true when a hook stopped the following, false once both streams are over.
// Runs on the caller's executor, which must be a strand.
boost::asio::awaitable<bool> follow_lines(Pipe& out, Pipe& err, std::chrono::milliseconds quiet,
                                          LineHooks hooks);

}  // namespace harvelo
