#include "ffmpeg/ffmpeg.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/text.hpp"
#include "ffmpeg/input_file.hpp"
#include "ffmpeg/tags.hpp"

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

}  // namespace

bool is_output_format(std::string_view format) { return find_format(format) != nullptr; }

std::string normalise_format(std::string_view text) { return ascii_lowercase(trim(text)); }

bool is_mp3_bitrate(std::string_view bitrate) {
    return bitrate == "128" || bitrate == "192" || bitrate == "320";
}

ConversionSpec plain_conversion(std::filesystem::path input, std::string format,
                                std::string mp3_bitrate, std::filesystem::path output) {
    ConversionSpec spec;
    spec.input = std::move(input);
    spec.format = std::move(format);
    spec.mp3_bitrate = std::move(mp3_bitrate);
    spec.output = std::move(output);
    return spec;
}

bool holds_picture_stream(std::string_view format) {
    return format == "mp3" || format == "m4a" || format == "flac";
}

namespace {

void add_args(Command& command, std::initializer_list<const char*> arguments) {
    for (const char* argument : arguments) command.arg(argument);
}

// Always read as a file: a name such as "a:b.wav" is no protocol or device to ffmpeg.
std::string file_input(const std::filesystem::path& path) { return "file:" + path.string(); }

// The picture stream of the output: the given cover from input `cover_input`, cropped to its
// central square and encoded as JPEG, or else the input's own attached pictures as they are
// (every video stream of the input, less those that are no attached picture).
void add_picture(Command& command, const ConversionSpec& spec, int cover_input) {
    if (!holds_picture_stream(spec.format)) {
        command.arg("-vn");
        return;
    }
    if (!spec.cover) {
        add_args(command, {"-map", "0:v?", "-map", "-0:V?", "-c:v", "copy"});
        return;
    }
    command.arg("-map").arg(std::to_string(cover_input) + ":v:0");
    add_args(command,
             {"-c:v", "mjpeg", "-filter:v", "crop='min(iw,ih)':'min(iw,ih)'", "-frames:v", "1",
              "-disposition:v:0", "attached_pic", "-metadata:s:v:0", "comment=Cover (front)"});
}

// The input's tags, global and those of its audio stream, then those of the tags file, later
// ones winning; less the names of the input's tracks that mean nothing in an audio file.
void add_tags(Command& command, const ConversionSpec& spec) {
    add_args(command, {"-map_metadata:g", "0:g", "-map_metadata:g", "0:s:a:0"});
    if (spec.tags) add_args(command, {"-map_metadata:g", "1"});
    add_args(command, {"-metadata:g", "handler_name=", "-metadata:g", "vendor_id=", "-metadata:g",
                       "language="});
}

// The audio stream's codec arguments: a copy, or the format's encoder (after the filter chain)
// with, for MP3, the bit rate; then the container that raw AAC must be forced into.
void add_audio(Command& command, const ConversionSpec& spec) {
    const auto* format = find_format(spec.format);
    if (spec.copy_audio) {
        add_args(command, {"-c:a", "copy"});
    } else {
        if (!spec.audio_filter.empty()) command.arg("-af").arg(spec.audio_filter);
        if (format) command.arg("-c:a").arg(std::string{format->codec});
        if (format && format->has_bitrate) {
            command.arg("-b:a").arg(spec.mp3_bitrate + "k");
        }
    }
    if (format && !format->forced_container.empty()) {
        command.arg("-f").arg(std::string{format->forced_container});
    }
}

}  // namespace

Command conversion_command(const std::filesystem::path& ffmpeg, const ConversionSpec& spec) {
    auto command = new_cmd(ffmpeg, ChildJob::media);
    add_args(command, {"-hide_banner", "-loglevel", "info", "-nostdin", "-y"});
    add_file_input(command, spec.input);
    int next_input = 1;
    if (spec.tags) {
        add_args(command, {"-f", "ffmetadata", "-i"});
        command.arg(file_input(*spec.tags));
        ++next_input;
    }
    const bool takes_cover = spec.cover && holds_picture_stream(spec.format);
    if (takes_cover) limit_cover_pixels(command).arg("-i").arg(file_input(*spec.cover));
    add_args(command, {"-map", "0:a:0"});
    add_picture(command, spec, next_input);
    add_tags(command, spec);
    add_args(command, {"-progress", "pipe:1", "-nostats"});
    add_audio(command, spec);
    if (spec.format == "mp3") add_args(command, {"-id3v2_version", "3"});
    command.arg(spec.output.string());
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
