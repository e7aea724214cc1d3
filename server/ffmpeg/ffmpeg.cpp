#include "ffmpeg/ffmpeg.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/text.hpp"

namespace harvelo {
namespace {

// The codec arguments of one output format: "-c:a" codec, then for MP3 the bit rate, and for
// raw AAC the forced ADTS container.
struct OutputFormat {
    std::string_view name;
    std::string_view codec;
    bool has_bitrate;
    std::string_view forced_container;
};

constexpr std::array<OutputFormat, 6> output_formats{{
    {"mp3", "libmp3lame", true, ""},
    {"wav", "pcm_s16le", false, ""},
    {"m4a", "aac", false, ""},
    {"aac", "aac", false, "adts"},
    {"ogg", "libvorbis", false, ""},
    {"flac", "flac", false, ""},
}};

const OutputFormat* find_format(std::string_view name) {
    const auto found = std::ranges::find(output_formats, name, &OutputFormat::name);
    return found == output_formats.end() ? nullptr : &*found;
}

void add_codec_arguments(Command& command, const OutputFormat& format,
                         std::string_view mp3_bitrate) {
    command.arg("-c:a").arg(std::string{format.codec});
    if (format.has_bitrate) command.arg("-b:a").arg(std::string{mp3_bitrate} + "k");
    if (!format.forced_container.empty()) {
        command.arg("-f").arg(std::string{format.forced_container});
    }
}

}  // namespace

bool is_output_format(std::string_view format) { return find_format(format) != nullptr; }

std::string normalise_format(std::string_view text) { return ascii_lowercase(trim(text)); }

bool is_mp3_bitrate(std::string_view bitrate) {
    return bitrate == "128" || bitrate == "192" || bitrate == "320";
}

Command conversion_command(const std::filesystem::path& ffmpeg, const std::filesystem::path& input,
                           std::string_view format, std::string_view mp3_bitrate,
                           const std::filesystem::path& output) {
    auto command = new_cmd(ffmpeg);
    for (const char* argument : {"-hide_banner", "-loglevel", "info", "-nostdin", "-y", "-i"}) {
        command.arg(argument);
    }
    // Always read as a file: a name such as "a:b.wav" is no protocol or device to ffmpeg.
    command.arg("file:" + input.string());
    for (const char* argument : {"-map", "0:a:0", "-vn", "-progress", "pipe:1", "-nostats"}) {
        command.arg(argument);
    }
    if (const auto* known = find_format(format)) add_codec_arguments(command, *known, mp3_bitrate);
    command.arg(output.string());
    return command;
}

std::optional<double> parse_duration(std::string_view description) {
    constexpr std::string_view marker = "Duration: ";
    const auto at = description.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    auto length = description.substr(at + marker.size());
    length = trim(length.substr(0, length.find(',')));
    std::array<double, 3> parts{};  // hours, minutes, seconds
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const auto colon = length.find(':');
        const bool last = index + 1 == parts.size();
        if ((colon == std::string_view::npos) != last) return std::nullopt;
        const auto number = parse_double(trim(length.substr(0, colon)));
        if (!number) return std::nullopt;
        parts[index] = *number;
        length = last ? std::string_view{} : length.substr(colon + 1);
    }
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

std::optional<std::uint64_t> parse_ffmpeg_out_us(std::string_view line) {
    constexpr std::string_view key = "out_time_us=";
    if (!line.starts_with(key)) return std::nullopt;
    return parse_u64(trim(line.substr(key.size())));
}

std::optional<double> parse_ffmpeg_speed(std::string_view line) {
    constexpr std::string_view key = "speed=";
    if (!line.starts_with(key)) return std::nullopt;
    auto value = trim(line.substr(key.size()));
    if (!value.ends_with('x')) return std::nullopt;
    const auto speed = parse_double(trim(value.substr(0, value.size() - 1)));
    if (!speed || !std::isfinite(*speed) || !(*speed > 0)) return std::nullopt;
    return speed;
}

}  // namespace harvelo
