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

// Mirrors ffmpeg's progress blocks in the task, when the input's length is known: the
// percentage at each "out_time_us=" line, the seconds left at the "progress=" line that ends a
// block, from that block's output time and speed.
class ProgressMirror {
  public:
    ProgressMirror(TaskRegistry& tasks, std::string task_id, std::optional<double> duration,
                   std::uint8_t lo, std::uint8_t hi)
        : tasks_{tasks}, task_id_{std::move(task_id)}, duration_{duration}, lo_{lo}, hi_{hi} {}

    void line(std::string_view line) {
        if (!duration_ || !(*duration_ > 0)) return;
        if (const auto out_us = parse_ffmpeg_out_us(line)) {
            out_us_ = *out_us;
            tasks_.set_progress(task_id_, conversion_percent(*out_us, *duration_, lo_, hi_));
        } else if (line.starts_with("speed=")) {
            speed_ = parse_ffmpeg_speed(line);
        } else if (line.starts_with("progress=") && out_us_) {
            tasks_.set_task_meta(task_id_, "convert", std::nullopt, std::nullopt, std::nullopt,
                                 conversion_eta(*out_us_, *duration_, speed_));
            out_us_.reset();
            speed_.reset();
        }
    }

  private:
    TaskRegistry& tasks_;
    std::string task_id_;
    std::optional<double> duration_;
    std::uint8_t lo_;
    std::uint8_t hi_;
    std::optional<std::uint64_t> out_us_;
    std::optional<double> speed_;
};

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
    ProgressMirror mirror{tasks, task_id, duration, lo, hi};
    LineHooks hooks{
        .on_line =
            [&](std::string_view line) {
                mirror.line(line);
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

std::uint8_t conversion_percent(std::uint64_t out_us, double duration, std::uint8_t lo,
                                std::uint8_t hi) {
    const double done = static_cast<double>(out_us) / 1'000'000.0;
    const double fraction = std::min(done / duration, 1.0);
    const auto low = static_cast<double>(lo);
    const double percent = std::round(fraction * (static_cast<double>(hi) - low) + low);
    return static_cast<std::uint8_t>(std::clamp(percent, 0.0, 255.0));
}

std::optional<std::string> conversion_eta(std::uint64_t out_us, double duration,
                                          std::optional<double> speed) {
    if (!speed || !(*speed > 0)) return std::nullopt;
    const double left = std::max(duration - static_cast<double>(out_us) / 1'000'000.0, 0.0);
    return whole_seconds_text(std::ceil(left / *speed));
}

asio::awaitable<std::expected<int, std::string>> ffmpeg_run_progress(
    Command command, TaskRegistry& tasks, std::string task_id, std::optional<double> duration,
    std::uint8_t lo, std::uint8_t hi) {
    co_return co_await on_own_strand(
        run_progress(std::move(command), tasks, std::move(task_id), duration, lo, hi));
}

}  // namespace harvelo
