#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

#include "../process/child_process.hpp"
#include "ffmpeg.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
constexpr std::chrono::milliseconds line_wait{200};

// `seconds` (whole, not negative) as decimal digits.
std::string whole_seconds_text(double seconds) {
    std::array<char, 400> digits;  // room for the largest double written out in full
    const auto written =
        std::to_chars(digits.begin(), digits.end(), seconds, std::chars_format::fixed, 0);
    return std::string{digits.begin(), written.ptr};
}

// Mirrors one line of ffmpeg's progress output in the task, when it tells how far the
// conversion has come and the input's length is known.
void report_line(TaskRegistry& tasks, const std::string& task_id, std::string_view line,
                 std::optional<double> duration, std::uint8_t lo, std::uint8_t hi) {
    const auto out_us = parse_ffmpeg_out_us(line);
    if (!out_us || !duration || !(*duration > 0)) return;
    auto progress = conversion_progress(*out_us, *duration, lo, hi);
    tasks.set_progress(task_id, progress.percent);
    tasks.set_task_meta(task_id, "convert", std::nullopt, std::nullopt, std::nullopt,
                        std::move(progress.eta));
}

// Follows the progress lines on standard output until they end, then waits for the exit. A
// child seen to have exited during a quiet period ends the run at once, even while something it
// left behind still holds standard output open. Standard error carries only ffmpeg's error log,
// which is drained and dropped.
asio::awaitable<std::expected<int, std::string>> run_progress(Command command, TaskRegistry& tasks,
                                                              std::string task_id,
                                                              std::optional<double> duration,
                                                              std::uint8_t lo, std::uint8_t hi) {
    auto child = ChildProcess::spawn(co_await asio::this_coro::executor, command);
    if (!child) co_return std::unexpected(std::move(child.error()));
    std::optional<int> exited;
    LineHooks hooks{
        .on_line =
            [&](std::string_view line) {
                report_line(tasks, task_id, line, duration, lo, hi);
                return false;
            },
        .on_quiet =
            [&] {
                exited = child->try_wait();
                return exited.has_value();
            },
    };
    co_await follow_lines(child->out(), child->err(), Watched::out, line_wait, std::move(hooks));
    if (exited) co_return *exited;
    co_return co_await child->wait();
}

}  // namespace

ConversionProgress conversion_progress(std::uint64_t out_us, double duration, std::uint8_t lo,
                                       std::uint8_t hi) {
    const double done = static_cast<double>(out_us) / 1'000'000.0;
    const double fraction = std::min(done / duration, 1.0);
    const auto low = static_cast<double>(lo);
    const double percent = std::round(fraction * (static_cast<double>(hi) - low) + low);
    const double remaining = std::round(std::max(duration - done, 0.0));
    return {static_cast<std::uint8_t>(std::clamp(percent, 0.0, 255.0)),
            whole_seconds_text(remaining)};
}

asio::awaitable<std::expected<int, std::string>> ffmpeg_run_progress(
    Command command, TaskRegistry& tasks, std::string task_id, std::optional<double> duration,
    std::uint8_t lo, std::uint8_t hi) {
    co_return co_await on_own_strand(
        run_progress(std::move(command), tasks, std::move(task_id), duration, lo, hi));
}

}  // namespace harvelo
