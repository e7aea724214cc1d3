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

// Follows a conversion: takes the input's length from the "  Duration: " line of ffmpeg's
// description of its input, then at the "progress=" line that ends each progress block hands on
// the output time and the seconds left from that block's output time and speed.
class ProgressBlocks {
  public:
    explicit ProgressBlocks(ConversionProgressHook progress) : progress_{std::move(progress)} {}

    // True for the description's length line, which is no error to keep.
    bool description_line(std::string_view line) {
        // Only the input's own line: its tags are indented further, and they may say anything.
        if (duration_ || !line.starts_with(duration_marker)) return false;
        duration_ = parse_duration(line);
        if (duration_ && !(*duration_ > 0)) duration_.reset();
        return true;
    }

    void progress_line(std::string_view line) {
        if (!duration_) return;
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
    static constexpr std::string_view duration_marker = "  Duration: ";

    ConversionProgressHook progress_;
    std::optional<double> duration_;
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
                                            ConversionProgressHook progress) {
    return ffmpeg_run_reading_log(std::move(command), std::move(stop), std::move(progress), {});
}

asio::awaitable<RunEnd> ffmpeg_run_reading_log(Command command, std::stop_token stop,
                                               ConversionProgressHook progress, FfmpegLogHook log) {
    // Standard output carries the progress blocks; standard error the description of the input
    // and the error log. The description repeats the input's tags, which need not be UTF-8.
    ProgressBlocks blocks{std::move(progress)};
    const LineUse use = [&blocks, &log](std::string_view line, Stream from) {
        if (from == Stream::out) {
            blocks.progress_line(line);
            return true;
        }
        if (blocks.description_line(line)) return true;
        if (log) log(line);
        return false;
    };
    co_return co_await run_following(std::move(command), std::move(stop), use,
                                     InvalidUtf8::repaired);
}

}  // namespace harvelo
