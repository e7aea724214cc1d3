#include "process/run_capture.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>

#include "base/fd.hpp"
#include "process/child_process.hpp"
#include "process/kill_on_stop.hpp"
#include "process/run_end.hpp"
#include "sys/system_error.hpp"
#include "url/utf8.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t chunk_size = 64 * 1024;

// Takes each piece of standard output as it arrives; gives 0, or the error number of a failure.
using OutputSink = std::function<int(std::string_view bytes)>;

// How the reading of standard output went.
struct OutputRead {
    std::uint64_t size = 0;
    bool over_cap = false;
    int sink_error = 0;
    boost::system::error_code error;
};

// Reads standard output to its end into `sink`, up to `cap` bytes. Past the cap, or when the
// sink fails, the child is killed with its group and the rest is dropped until the pipe closes.
asio::awaitable<void> read_output(ChildProcess& child, std::uint64_t cap, const OutputSink& sink,
                                  OutputRead& read) {
    std::array<char, chunk_size> chunk;
    for (;;) {
        const auto [error, size] =
            co_await child.out().async_read_some(asio::buffer(chunk), as_result);
        if (error) {
            if (error != asio::error::eof) read.error = error;
            co_return;
        }
        if (read.over_cap || read.sink_error != 0) continue;
        read.size += size;
        if (read.size > cap) {
            read.over_cap = true;
        } else {
            read.sink_error = sink({chunk.data(), size});
        }
        if (read.over_cap || read.sink_error != 0) child.kill();
    }
}

// Keeps the last `keep` bytes of `bytes`, without the piece of a character that the cut leaves in
// front.
void keep_end(std::string& bytes, std::size_t keep) {
    if (bytes.size() <= keep) return;
    auto cut = bytes.size() - keep;
    const auto is_continuation = [](char byte) { return (byte & 0xC0) == 0x80; };
    for (int i = 0; i < 3 && cut < bytes.size() && is_continuation(bytes[cut]); ++i) ++cut;
    bytes.erase(0, cut);
}

// Reads `pipe` to its end, keeping at most about twice `keep` bytes of its end in `tail`.
asio::awaitable<void> read_tail(Pipe& pipe, std::size_t keep, std::string& tail,
                                boost::system::error_code& error) {
    std::array<char, chunk_size> chunk;
    for (;;) {
        const auto [failure, size] = co_await pipe.async_read_some(asio::buffer(chunk), as_result);
        if (failure) {
            if (failure != asio::error::eof) error = failure;
            co_return;
        }
        tail.append(chunk.data(), size);
        if (tail.size() > 2 * keep) keep_end(tail, keep);
    }
}

asio::awaitable<void> wait_for_exit(ChildProcess& child, std::expected<int, std::string>& exit) {
    exit = co_await child.wait();
}

// Now plus `seconds` on the monotonic clock; the clock's last instant when the sum overflows.
Clock::time_point deadline_after(std::uint64_t seconds) {
    const auto now = Clock::now();
    const auto room =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
    if (seconds >= static_cast<std::uint64_t>(room.count())) return Clock::time_point::max();
    return now + std::chrono::seconds{seconds};
}

asio::awaitable<void> sleep_until(Clock::time_point deadline) {
    asio::steady_timer timer{co_await asio::this_coro::executor, deadline};
    co_await timer.async_wait(as_result);
}

[[nodiscard]] asio::awaitable<std::expected<CapturedOutput, std::string>> capture(
    Command command, CaptureLimits limits, OutputSink sink, std::stop_token stop) {
    if (stop.stop_requested()) co_return std::unexpected(std::string{stopped_run});
    const auto strand = co_await asio::this_coro::executor;
    auto child = ChildProcess::spawn(strand, command);
    if (!child) co_return std::unexpected(std::move(child.error()));
    const KillOnStop kill_on_stop{stop, strand, *child};
    const auto deadline = deadline_after(limits.seconds);
    OutputRead out;
    std::string err;
    boost::system::error_code err_error;
    std::expected<int, std::string> exit;
    const auto finished =
        co_await ((read_output(*child, limits.stdout_bytes, sink, out) &&
                   read_tail(child->err(), limits.stderr_tail_bytes, err, err_error) &&
                   wait_for_exit(*child, exit)) ||
                  sleep_until(deadline));
    if (finished.index() == 1) {
        // Killed with its group; dropping the child leaves it to a background reaper.
        child->kill();
        co_return std::unexpected("process timed out");
    }
    if (stop.stop_requested()) co_return std::unexpected(std::string{stopped_run});
    if (out.over_cap) co_return std::unexpected(std::string{output_too_large});
    if (out.sink_error != 0) {
        co_return std::unexpected("failed to write output: " + system_error_text(out.sink_error));
    }
    if (!exit) co_return std::unexpected(std::move(exit.error()));
    for (const auto& error : {out.error, err_error}) {
        if (error) co_return std::unexpected("failed to wait: " + system_error_text(error.value()));
    }
    keep_end(err, limits.stderr_tail_bytes);
    co_return CapturedOutput{{}, to_valid_utf8(err), *exit};
}

}  // namespace

asio::awaitable<std::expected<CapturedOutput, std::string>> run_capture(Command command,
                                                                        CaptureLimits limits,
                                                                        std::stop_token stop) {
    std::string out;
    const OutputSink keep = [&out](std::string_view bytes) {
        out.append(bytes);
        return 0;
    };
    auto result =
        co_await on_own_strand(capture(std::move(command), limits, keep, std::move(stop)));
    if (result) result->stdout_text = to_valid_utf8(out);
    co_return result;
}

asio::awaitable<std::expected<CapturedOutput, std::string>> run_capture(Command command,
                                                                        CaptureLimits limits,
                                                                        int stdout_file,
                                                                        std::stop_token stop) {
    const OutputSink write = [stdout_file](std::string_view bytes) {
        const auto written = write_all(stdout_file, bytes);
        return written ? 0 : written.error().value();
    };
    co_return co_await on_own_strand(capture(std::move(command), limits, write, std::move(stop)));
}

}  // namespace harvelo
