#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

#include "ffmpeg/ffmpeg.hpp"
#include "process/run_following.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;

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
    // Standard output carries the progress blocks; standard error only ffmpeg's error log.
    ProgressMirror mirror{task, duration, lo, hi};
    const LineUse use = [&mirror](std::string_view line, Stream from) {
        if (from == Stream::out) mirror.line(line);
        return from == Stream::out;
    };
    co_return co_await run_following(std::move(command), task.stop, use);
}

}  // namespace harvelo
