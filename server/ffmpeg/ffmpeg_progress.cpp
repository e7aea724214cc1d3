#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <utility>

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

// Follows ffmpeg's progress blocks when the input's length is known: at the "progress=" line
// that ends a block, hands on the output time and the seconds left from that block's output time
// and speed.
class ProgressBlocks {
  public:
    ProgressBlocks(std::optional<double> duration, ConversionProgressHook progress)
        : duration_{duration}, progress_{std::move(progress)} {}

    void line(std::string_view line) {
        if (!duration_ || !(*duration_ > 0)) return;
        if (const auto out_us = parse_ffmpeg_out_us(line)) {
            out_us_ = *out_us;
        } else if (line.starts_with("speed=")) {
            speed_ = parse_ffmpeg_speed(line);
        } else if (line.starts_with("progress=") && out_us_) {
            progress_({*out_us_, *duration_, conversion_eta(*out_us_, *duration_, speed_)});
            out_us_.reset();
            speed_.reset();
        }
    }

  private:
    std::optional<double> duration_;
    ConversionProgressHook progress_;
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

asio::awaitable<RunEnd> ffmpeg_run_progress(Command command, std::stop_token stop,
                                            std::optional<double> duration,
                                            ConversionProgressHook progress) {
    // Standard output carries the progress blocks; standard error only ffmpeg's error log.
    ProgressBlocks blocks{duration, std::move(progress)};
    const LineUse use = [&blocks](std::string_view line, Stream from) {
        if (from == Stream::out) blocks.line(line);
        return from == Stream::out;
    };
    co_return co_await run_following(std::move(command), std::move(stop), use);
}

}  // namespace harvelo
