#include "ffmpeg/loudness.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/text.hpp"
#include "ffmpeg/input_file.hpp"
#include "ffmpeg/source_audio.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;

// The targets: −14 LUFS integrated, a true peak of at most −1 dBTP, a loudness range of 11 LU.
constexpr std::string_view loudnorm_targets = "loudnorm=I=-14:TP=-1:LRA=11";

// The line that introduces loudnorm's findings in ffmpeg's log.
constexpr std::string_view loudnorm_marker = "[Parsed_loudnorm_";

// The most of loudnorm's findings kept: the block is a few hundred bytes.
constexpr std::size_t summary_limit = 4096;

// The number loudnorm printed as the text `value` ("-23.50", "-inf", "inf").
std::optional<double> loudnorm_number(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    return parse_double(trim(value.get_ref<const std::string&>()));
}

// `value` with two decimals, as loudnorm prints its findings.
std::string two_decimals(double value) {
    std::array<char, 400> digits;  // room for the largest double written out in full
    const auto written =
        std::to_chars(digits.begin(), digits.end(), value, std::chars_format::fixed, 2);
    return std::string{digits.begin(), written.ptr};
}

// Keeps what the first pass's log says of the measurement: the first audio stream line of the
// description of the input, and the log from loudnorm's last findings on.
class LoudnormLog {
  public:
    void line(std::string_view line) {
        if (stream_line_.empty() && is_audio_stream_line(line)) stream_line_ = line;
        if (line.starts_with(loudnorm_marker)) summary_.clear();
        if (summary_.empty() && !line.starts_with(loudnorm_marker)) return;
        if (summary_.size() + line.size() < summary_limit) summary_.append(line).append("\n");
    }

    std::optional<LoudnessMeasurement> measurement() const {
        return parse_loudnorm_summary(summary_);
    }
    std::optional<std::uint32_t> sample_rate() const { return parse_sample_rate(stream_line_); }

  private:
    std::string stream_line_;
    std::string summary_;
};

}  // namespace

Command loudness_measure_command(const std::filesystem::path& ffmpeg,
                                 const std::filesystem::path& input) {
    auto command = new_cmd(ffmpeg, ChildJob::media);
    for (const char* argument : {"-hide_banner", "-loglevel", "info", "-nostdin"}) {
        command.arg(argument);
    }
    add_file_input(command, input);
    command.arg("-map").arg("0:a:0");
    command.arg("-af").arg(std::string{loudnorm_targets} + ":print_format=json");
    for (const char* argument : {"-progress", "pipe:1", "-nostats", "-f", "null", "-"}) {
        command.arg(argument);
    }
    return command;
}

std::optional<LoudnessMeasurement> parse_loudnorm_summary(std::string_view log) {
    const auto marker = log.rfind(loudnorm_marker);
    if (marker == std::string_view::npos) return std::nullopt;
    const auto open = log.find('{', marker);
    const auto close = log.find('}', open);
    if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    const auto block = nlohmann::json::parse(log.substr(open, close - open + 1), nullptr,
                                             /*allow_exceptions=*/false);
    if (!block.is_object()) return std::nullopt;
    LoudnessMeasurement measured;
    const std::pair<const char*, double*> fields[] = {{"input_i", &measured.integrated},
                                                      {"input_tp", &measured.true_peak},
                                                      {"input_lra", &measured.range},
                                                      {"input_thresh", &measured.threshold},
                                                      {"target_offset", &measured.offset}};
    for (const auto& [key, value] : fields) {
        const auto found = block.find(key);
        if (found == block.end()) return std::nullopt;
        const auto number = loudnorm_number(*found);
        if (!number) return std::nullopt;
        *value = *number;
    }
    return measured;
}

std::optional<std::uint32_t> parse_sample_rate(std::string_view description) {
    while (!description.empty()) {
        const auto end = description.find('\n');
        const auto line = description.substr(0, end);
        if (is_audio_stream_line(line)) {
            const auto unit = line.find(" Hz");
            if (unit == std::string_view::npos) return std::nullopt;
            const auto start = line.rfind(' ', unit - 1) + 1;
            const auto rate = parse_u64(line.substr(start, unit - start));
            if (!rate || *rate == 0 || *rate > std::numeric_limits<std::uint32_t>::max())
                return std::nullopt;
            return static_cast<std::uint32_t>(*rate);
        }
        if (end == std::string_view::npos) break;
        description.remove_prefix(end + 1);
    }
    return std::nullopt;
}

bool is_silent(const LoudnessMeasurement& measured) {
    for (const double value : {measured.integrated, measured.true_peak, measured.range,
                               measured.threshold, measured.offset}) {
        if (!std::isfinite(value)) return true;
    }
    return false;
}

std::optional<std::string> loudness_filter(const LoudnessMeasurement& measured,
                                           std::optional<std::uint32_t> sample_rate) {
    if (is_silent(measured)) return std::nullopt;
    auto filter = std::string{loudnorm_targets} +
                  ":measured_I=" + two_decimals(measured.integrated) +
                  ":measured_TP=" + two_decimals(measured.true_peak) +
                  ":measured_LRA=" + two_decimals(measured.range) +
                  ":measured_thresh=" + two_decimals(measured.threshold) +
                  ":offset=" + two_decimals(measured.offset) + ":linear=true";
    // A format constraint, not a resampler of its own: ffmpeg puts one in where the encoder needs
    // it, and takes the encoder's nearest rate where it has not this one (MP3 has no 96 kHz).
    if (sample_rate) filter += ",aformat=sample_rates=" + std::to_string(*sample_rate);
    return filter;
}

asio::awaitable<LoudnessReading> measure_loudness(Command command, std::stop_token stop,
                                                  ConversionProgressHook progress) {
    LoudnormLog log;
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    FfmpegLogHook read = [&log](std::string_view line) { log.line(line); };
    auto end = co_await ffmpeg_run_reading_log(std::move(command), std::move(stop),
                                               std::move(progress), std::move(read));
    co_return LoudnessReading{std::move(end), log.measurement(), log.sample_rate()};
}

}  // namespace harvelo
