#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "process/command.hpp"

namespace harvelo {

// What a source's audio is: the codec by ffmpeg's name ("aac", "mp3", "vorbis", "pcm_s16le"...)
// and its bit rate in kbit/s when known.
struct SourceAudio {
    std::string codec;
    std::optional<double> kbps;
};

// yt-dlp's name of a codec as ffmpeg names it: "mp4a.40.2" is "aac"; names are lower-cased.
std::string codec_from_ytdlp(std::string_view acodec);

// Whether `source` already is what `format` holds, so that its stream can be copied instead of
// encoded: AAC into M4A, Vorbis into OGG, FLAC into FLAC, MP3 into MP3 at or below the chosen
// `mp3_bitrate` (kbit/s; a source of unknown bit rate is encoded), PCM that WAV holds into WAV.
bool audio_copy_fits(const SourceAudio& source, std::string_view format,
                     std::string_view mp3_bitrate);

// Whether a source that begins with `head` (its first bytes) is in a container that could hold
// audio which `format` takes as it is; when not, no probe is needed to know that it is encoded.
bool copy_may_fit(std::string_view head, std::string_view format);

// Whether a source that begins with `head` is in a container that can carry a cover picture
// (ID3, MP4, FLAC, Ogg, Matroska, ASF); a WAV or a bare MPEG or AAC stream cannot.
bool may_hold_cover(std::string_view head);

// The command that has ffmpeg describe `input` on standard error (it then exits 1, since it is
// given no output).
Command describe_command(const std::filesystem::path& ffmpeg, const std::filesystem::path& input);

// Whether `line` of ffmpeg's description introduces an audio stream of an input: indented by
// exactly two spaces, as tags, which may read like anything, never are.
bool is_audio_stream_line(std::string_view line);

// The first audio stream of ffmpeg's description of an input ("Stream #0:0: Audio: mp3,
// 44100 Hz, stereo, fltp, 128 kb/s"), or nothing when it names none.
std::optional<SourceAudio> parse_source_audio(std::string_view description);

}  // namespace harvelo
