#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "process/command.hpp"
#include "process/run_end.hpp"

namespace harvelo {

// The audio output formats, by the name the page sends (lower case).
bool is_output_format(std::string_view format);

// A format as the page sent it, trimmed and in lower case.
std::string normalise_format(std::string_view text);

// The MP3 bit rates in kbit/s, compared exactly as sent: "128", "192", "320".
bool is_mp3_bitrate(std::string_view bitrate);

// One conversion: the first audio stream of `input` into `output` in `format`, with the input's
// own tags and cover (pictures attached to the input, never its video).
struct ConversionSpec {
    std::filesystem::path input;
    std::string format;       // an output format (is_output_format)
    std::string mp3_bitrate;  // kbit/s as the page sends it, for "mp3"
    std::filesystem::path output;
    // The audio already is what `format` holds: it goes across unchanged, nothing is encoded.
    bool copy_audio = false;
    // A filter chain for the audio; empty for none. Never given with `copy_audio`.
    std::string audio_filter;
    // An ffmetadata file whose tags are laid over the input's own.
    std::optional<std::filesystem::path> tags;
    // An image made the front cover, in place of the input's own, centre-cropped to a square and
    // encoded as JPEG; used only by the formats that carry a picture stream.
    std::optional<std::filesystem::path> cover;
};

// The conversion of `input` to `format` (at `mp3_bitrate` for MP3) into `output`, encoded, with
// the input's own tags and cover and nothing more.
ConversionSpec plain_conversion(std::filesystem::path input, std::string format,
                                std::string mp3_bitrate, std::filesystem::path output);

// Whether `format` carries a cover as a picture stream (MP3, M4A, FLAC). OGG carries it as a
// Vorbis comment instead (see ffmetadata_text); WAV and raw AAC carry none.
bool holds_picture_stream(std::string_view format);

// The conversion command: video dropped (pictures attached to the input kept where the format
// holds them), the output replaced, no standard input, its description of the input (which gives
// the input's length) and its errors on standard error, progress as key=value lines on standard
// output. The input's tags are carried whether it keeps them globally or on its audio stream
// (Ogg does); MP3 gets ID3v2.3, the version every player reads.
Command conversion_command(const std::filesystem::path& ffmpeg, const ConversionSpec& spec);

// The length in seconds that ffmpeg's description of an input gives after "Duration: " as
// hours:minutes:seconds up to the next comma, or nothing.
std::optional<double> parse_duration(std::string_view description);

// The microseconds of an "out_time_us=<digits>" progress line, or nothing.
std::optional<std::uint64_t> parse_ffmpeg_out_us(std::string_view line);

// The processing speed of a "speed=<number>x" progress line (34.5 for "speed=34.5x"), when it
// is a usable one: nothing for "N/A", zero or any other text.
std::optional<double> parse_ffmpeg_speed(std::string_view line);

// The progress after `out_us` microseconds of output from an input of `duration` seconds
// (greater than 0), mapped onto `lo`..`hi`, rounding halves away from zero.
std::uint8_t conversion_percent(std::uint64_t out_us, double duration, std::uint8_t lo,
                                std::uint8_t hi);

// The seconds left, as decimal digits: the media time still to convert divided by ffmpeg's
// processing speed, rounded up; nothing without a usable speed.
std::optional<std::string> conversion_eta(std::uint64_t out_us, double duration,
                                          std::optional<double> speed);

// Where a conversion stands at the end of one of ffmpeg's progress blocks.
struct ConversionProgress {
    std::uint64_t out_us = 0;        // the output written so far, in microseconds of media
    double duration = 0;             // the input's length in seconds, greater than 0
    std::optional<std::string> eta;  // the seconds left, when the block gave a usable speed
};

// Called at the end of each progress block of a conversion.
using ConversionProgressHook = std::function<void(const ConversionProgress&)>;

// Runs a conversion command to its end, handing `progress` where it stands at the end of each
// progress block once ffmpeg has given the input's length. The length comes from the same
// ffmpeg's description of its input, so a conversion needs no second ffmpeg to probe it. A stop
// requested through `stop` kills ffmpeg at once.
boost::asio::awaitable<RunEnd> ffmpeg_run_progress(Command command, std::stop_token stop,
                                                   ConversionProgressHook progress);

// Called with each line ffmpeg writes on standard error but the input's length line: its
// description of the input and its log, which filters also write their findings to.
using FfmpegLogHook = std::function<void(std::string_view line)>;

// The same, handing `log` every line of standard error as well; the lines are still kept as the
// run's tail.
boost::asio::awaitable<RunEnd> ffmpeg_run_reading_log(Command command, std::stop_token stop,
                                                      ConversionProgressHook progress,
                                                      FfmpegLogHook log);

}  // namespace harvelo
