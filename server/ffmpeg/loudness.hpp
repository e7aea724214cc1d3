#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ffmpeg/ffmpeg.hpp"
#include "process/command.hpp"
#include "process/run_end.hpp"

namespace harvelo {

// Loudness evened out after EBU R128 in two passes of ffmpeg's loudnorm filter, towards −14 LUFS
// integrated with the true peak at most −1 dBTP: the first pass measures the source, the second
// converts it with the filter told what was measured, so that it can apply one linear gain where
// the true peak allows it instead of its dynamic mode.

// What the first pass measured of a source, in LUFS, dBTP and LU as loudnorm prints them; a
// silent source has infinite values (loudnorm prints "-inf" and "inf").
struct LoudnessMeasurement {
    double integrated = 0;  // input_i
    double true_peak = 0;   // input_tp
    double range = 0;       // input_lra
    double threshold = 0;   // input_thresh
    double offset = 0;      // target_offset
};

// The first pass: the first audio stream of `input` through loudnorm, to no output; ffmpeg's
// description of the input and loudnorm's findings (a JSON block) on standard error, progress as
// key=value lines on standard output.
Command loudness_measure_command(const std::filesystem::path& ffmpeg,
                                 const std::filesystem::path& input);

// The measurement in the last JSON block that loudnorm printed in `log` (what ffmpeg wrote on
// standard error, from the filter's "[Parsed_loudnorm_" line on); nothing when there is none, or
// when a value is missing or no number.
std::optional<LoudnessMeasurement> parse_loudnorm_summary(std::string_view log);

// The sample rate in Hz of the first audio stream of ffmpeg's description of an input (the line
// "  Stream #0:0: Audio: mp3, 44100 Hz, ...", indented by exactly two spaces as the input's
// streams are, never its tags), or nothing.
std::optional<std::uint32_t> parse_sample_rate(std::string_view description);

// Whether the measurement is one of a silent source: a value that is no finite number.
bool is_silent(const LoudnessMeasurement& measured);

// The second pass's filter chain for a source measured as `measured`: loudnorm given the
// measurement, then back to the source's `sample_rate` (loudnorm works at 192 kHz), or to the
// encoder's nearest rate; unchanged without a known rate. Nothing for a silent source.
std::optional<std::string> loudness_filter(const LoudnessMeasurement& measured,
                                           std::optional<std::uint32_t> sample_rate);

// What the first pass found, and how it ended.
struct LoudnessReading {
    RunEnd end;
    std::optional<LoudnessMeasurement> measurement;
    std::optional<std::uint32_t> sample_rate;
};

// Runs the first pass's `command` to its end, handing `progress` where it stands at the end of
// each progress block, and reads what it measured. A stop requested through `stop` kills ffmpeg
// at once.
boost::asio::awaitable<LoudnessReading> measure_loudness(Command command, std::stop_token stop,
                                                         ConversionProgressHook progress);

}  // namespace harvelo
