#pragma once

#include <filesystem>
#include <string>

namespace harvelo::testing {

// Small media files made with ffmpeg's own sources.
enum class Media {
    ToneWav,            // 2 s of a 440 Hz tone
    VideoWithAudio,     // 2 s of test picture with a tone, MP4
    VideoWithoutAudio,  // 2 s of test picture, MP4, no audio stream
    UnknownDuration,    // 2 s of a tone in WebM written to a pipe: no readable duration
    // 2 s of a tone in WAV whose title tag is Latin-1 text (not UTF-8) that reads like a length
    // line of 9 hours
    MisleadingTagTone,
};

// Writes the media to `path`; throws when ffmpeg fails.
void make_media(Media media, const std::filesystem::path& path);

// A tone WAV of `seconds`.
void make_tone(const std::filesystem::path& path, int seconds);

struct AudioProbe {
    std::string codec;   // ffprobe's codec_name of the first audio stream
    std::string format;  // ffprobe's format_name
    long bit_rate = 0;   // of the first audio stream, 0 when not known
};

// What ffprobe says of a file; an empty codec when it finds no audio.
AudioProbe probe_audio(const std::filesystem::path& path);

}  // namespace harvelo::testing
