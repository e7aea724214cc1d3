#include "run_capture.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "../system_error.hpp"
#include "child_process.hpp"
#include "url/utf8.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// Reads `pipe` to its end into `bytes`; `error` keeps a failure other than the end.
asio::awaitable<void> read_to_end(Pipe& pipe, std::string& bytes,
                                  boost::system::error_code& error) {
    const auto [failure, size] =
        co_await asio::async_read(pipe, asio::dynamic_buffer(bytes), as_result);
    if (failure != asio::error::eof) error = failure;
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

asio::awaitable<std::expected<CapturedOutput, std::string>> capture(Command command,
                                                                    std::uint64_t timeout_seconds) {
    auto child = ChildProcess::spawn(co_await asio::this_coro::executor, command);
    if (!child) co_return std::unexpected(std::move(child.error()));
    const auto deadline = deadline_after(timeout_seconds);
    std::string out;
    std::string err;
    boost::system::error_code out_error;
    boost::system::error_code err_error;
    std::expected<int, std::string> exit;
    const auto finished =
        co_await ((read_to_end(child->out(), out, out_error) &&
                   read_to_end(child->err(), err, err_error) && wait_for_exit(*child, exit)) ||
                  sleep_until(deadline));
    // On a time-out the child is dropped unkilled: its pipes close and it is reaped when it ends.
    if (finished.index() == 1) co_return std::unexpected("process timed out");
    if (!exit) co_return std::unexpected(std::move(exit.error()));
    for (const auto& error : {out_error, err_error}) {
        if (error) co_return std::unexpected("failed to wait: " + system_error_text(error.value()));
    }
    co_return CapturedOutput{to_valid_utf8(out), to_valid_utf8(err), *exit};
}

}  // namespace

asio::awaitable<std::expected<CapturedOutput, std::string>> run_capture(
    Command command, std::uint64_t timeout_seconds) {
    co_return co_await on_own_strand(capture(std::move(command), timeout_seconds));
}

}  // namespace harvelo
