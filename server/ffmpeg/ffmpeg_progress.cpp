#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

#include "ffmpeg/ffmpeg.hpp"
#include "process/child_process.hpp"
#include "process/kill_on_stop.hpp"
#include "process/line_tail.hpp"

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

// Mirrors ffmpeg's progress blocks in the task, when the input's length is known: at the
// "progress=" line that ends a block, the percentage and the seconds left from that block's
// output time and speed, in one registry operation.
class ProgressMirror {
  public:
    ProgressMirror(const TaskHandle& task, std::optional<double> duration, std::uint8_t lo,
                   std::uint8_t hi)
        : task_{task}, duration_{duration}, lo_{lo}, hi_{hi} {}

    void line(std::string_view line) {
        if (!duration_ || !(*duration_ > 0)) return;
        if (const auto out_us = parse_ffmpeg_out_us(line)) {
            out_us_ = *out_us;
        } else if (line.starts_with("speed=")) {
            speed_ = parse_ffmpeg_speed(line);
        } else if (line.starts_with("progress=") && out_us_) {
            task_.report({.phase = "convert",
                          .progress = conversion_percent(*out_us_, *duration_, lo_, hi_),
                          .eta = conversion_eta(*out_us_, *duration_, speed_)});
            out_us_.reset();
            speed_.reset();
        }
    }

  private:
    const TaskHandle& task_;
    std::optional<double> duration_;
    std::uint8_t lo_;
    std::uint8_t hi_;
    std::optional<std::uint64_t> out_us_;
    std::optional<double> speed_;
};

// Follows the progress lines on standard output until they end, keeping the last lines of
// standard error (ffmpeg's error log), then waits for the exit. A child seen to have exited
// during a quiet period ends the run at once, even while something it left behind still holds
// its output open. A stop of the task kills the child with its group.
asio::awaitable<RunEnd> run_progress(Command command, TaskHandle task,
                                     std::optional<double> duration, std::uint8_t lo,
                                     std::uint8_t hi) {
    if (task.stopped()) co_return RunEnd{std::unexpected(std::string{stopped_run}), {}};
    const auto strand = co_await asio::this_coro::executor;
    auto child = ChildProcess::spawn(strand, command);
    if (!child) co_return RunEnd{std::unexpected(std::move(child.error())), {}};
    const KillOnStop kill_on_stop{task.stop, strand, *child};
    std::optional<int> exited;
    ProgressMirror mirror{task, duration, lo, hi};
    LineTail errors;
    LineHooks hooks{
        .on_line =
            [&](std::string_view line, Stream from) {
                from == Stream::out ? mirror.line(line) : errors.add(line);
                return false;
            },
        .on_quiet =
            [&] {
                exited = child->try_wait();
                return exited.has_value();
            },
    };
    co_await follow_lines(child->out(), child->err(), line_wait, std::move(hooks));
    if (exited) co_return RunEnd{*exited, errors.text()};
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto exit = co_await child->wait();
    co_return RunEnd{std::move(exit), errors.text()};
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

asio::awaitable<RunEnd> ffmpeg_run_progress(Command command, TaskHandle task,
                                            std::optional<double> duration, std::uint8_t lo,
                                            std::uint8_t hi) {
    co_return co_await on_own_strand(
        run_progress(std::move(command), std::move(task), duration, lo, hi));
}

}  // namespace harvelo
