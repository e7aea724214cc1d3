/*
 * Decides whether a source's audio can be copied into the wanted format or has to be encoded.
 * copy_may_fit rules out containers from the first bytes alone. Where it leaves the question open,
 * the text printed by describe_command's ffmpeg can go to parse_source_audio, and the SourceAudio
 * that gives to audio_copy_fits for the decision. The functions share no state and start no
 * process themselves.
 */
#include "ffmpeg/source_audio.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "ffmpeg/input_file.hpp"

namespace harvelo {
namespace {

// The PCM sample formats a WAV file holds.
constexpr std::array<std::string_view, 6> wav_pcm{"pcm_u8",    "pcm_s16le", "pcm_s24le",
                                                  "pcm_s32le", "pcm_f32le", "pcm_f64le"};

bool is_matroska(std::string_view head) { return head.starts_with("\x1a\x45\xdf\xa3"); }
bool is_ogg(std::string_view head) { return head.starts_with("OggS"); }
// The size test comes first because substr throws when the offset lies past the end; the four
// bytes skipped are the length of the MP4 box.
bool is_mp4(std::string_view head) { return head.size() >= 8 && head.substr(4, 4) == "ftyp"; }
bool is_id3(std::string_view head) { return head.starts_with("ID3"); }

// An MPEG audio frame header: eleven set sync bits; layer bits 00 are ADTS (AAC), others MP3.
bool is_mpeg_audio(std::string_view head, bool adts) {
    if (head.size() < 2 || static_cast<unsigned char>(head[0]) != 0xff) return false;
    const auto second = static_cast<unsigned char>(head[1]);
    // For a second byte of 0xfb the layer mask gives 2, so it is MP3; for 0xf1 it gives 0, so it
    // is ADTS.
    return (second & 0xe0) == 0xe0 && ((second & 0x06) == 0) == adts;
}

// The line of ffmpeg's description that introduces the first audio stream.
std::optional<std::string_view> audio_stream_line(std::string_view description) {
    while (!description.empty()) {
        const auto end = description.find('\n');
        const auto line = description.substr(0, end);
        if (is_audio_stream_line(line)) return line;
        if (end == std::string_view::npos) break;
        description.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// The number before the last " kb/s" of a stream line.
std::optional<double> stream_kbps(std::string_view line) {
    const auto unit = line.rfind(" kb/s");
    if (unit == std::string_view::npos) return std::nullopt;
    const auto start = line.rfind(' ', unit - 1);
    const auto number = line.substr(start == std::string_view::npos ? 0 : start + 1,
                                    unit - (start == std::string_view::npos ? 0 : start + 1));
    const auto value = parse_double(number);
    // Written as a negation so that NaN, which compares false with everything, is rejected along
    // with zero and negative numbers.
    if (!value || !(*value > 0)) return std::nullopt;
    return value;
}

}  // namespace

bool is_audio_stream_line(std::string_view line) {
    return line.starts_with("  Stream #") && line.find(": Audio: ") != std::string_view::npos;
}

std::string codec_from_ytdlp(std::string_view acodec) {
    auto codec = ascii_lowercase(trim(acodec));
    if (codec.starts_with("mp4a")) return "aac";
    return codec;
}

bool audio_copy_fits(const SourceAudio& source, std::string_view format,
                     std::string_view mp3_bitrate) {
    if (format == "m4a") return source.codec == "aac";
    if (format == "ogg") return source.codec == "vorbis";
    if (format == "flac") return source.codec == "flac";
    if (format == "wav") return std::ranges::find(wav_pcm, source.codec) != wav_pcm.end();
    if (format == "mp3") {
        const auto chosen = parse_double(mp3_bitrate);
        // Half a kbit/s of slack: with 128 chosen, a source of 128.4 is copied and one of 128.6 is
        // encoded.
        return source.codec == "mp3" && source.kbps && chosen && *source.kbps <= *chosen + 0.5;
    }
    return false;
}

bool copy_may_fit(std::string_view head, std::string_view format) {
    // An ID3 tag hides the stream behind it and Matroska takes many codecs, so the head cannot
    // settle these. "aac" is left out because audio_copy_fits accepts no source for it.
    if (is_id3(head) || is_matroska(head)) return format != "aac";
    if (format == "m4a") return is_mp4(head) || is_mpeg_audio(head, true);
    if (format == "ogg") return is_ogg(head);
    if (format == "flac") return head.starts_with("fLaC") || is_ogg(head);
    if (format == "wav") return head.starts_with("RIFF") || head.starts_with("RF64");
    if (format == "mp3") return is_mpeg_audio(head, false);
    return false;
}

bool may_hold_cover(std::string_view head) {
    constexpr std::string_view asf{"\x30\x26\xb2\x75\x8e\x66\xcf\x11", 8};
    return is_id3(head) || is_mp4(head) || head.starts_with("fLaC") || is_ogg(head) ||
           is_matroska(head) || head.starts_with(asf);
}

Command describe_command(const std::filesystem::path& ffmpeg, const std::filesystem::path& input) {
    auto command = new_cmd(ffmpeg, ChildJob::media);
    // No log level is set, unlike in the cover commands of tags.cpp: the description is itself log
    // output, which a level of "error" would silence.
    command.arg("-hide_banner").arg("-nostdin");
    add_file_input(command, input);
    return command;
}

std::optional<SourceAudio> parse_source_audio(std::string_view description) {
    const auto line = audio_stream_line(description);
    if (!line) return std::nullopt;
    constexpr std::string_view marker = ": Audio: ";
    // The marker is sure to be found, as is_audio_stream_line has already required it.
    auto codec = line->substr(line->find(marker) + marker.size());
    // Cuts "aac (LC), 44100 Hz" down to "aac"; with no space or comma the rest of the line is the
    // name.
    codec = codec.substr(0, codec.find_first_of(" ,"));
    if (codec.empty()) return std::nullopt;
    return SourceAudio{ascii_lowercase(codec), stream_kbps(*line)};
}

}  // namespace harvelo
