#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// Runs ffmpeg with `args` (after "-v error -y"); throws when it fails.
void run_ffmpeg(std::vector<std::string> args);

// What ffprobe says of a file's audio, its tags and its cover.
struct MediaFacts {
    struct Cover {
        std::string codec;
        int width = 0;
        int height = 0;
    };
    std::string codec;          // of the first audio stream; empty when there is none
    std::string sample_format;  // of that stream
    int sample_rate = 0;        // of that stream, in Hz
    long bit_rate = 0;          // of that stream, 0 when not known
    // The file's tags and those of its first audio stream (Ogg keeps them there), keys in lower
    // case.
    std::map<std::string, std::string> tags;
    std::optional<Cover> cover;  // the first attached picture
    bool has_video = false;      // a video stream that is no attached picture
};
MediaFacts media_facts(const std::filesystem::path& path);

// What ffprobe says of a file; an empty codec when it finds no audio.
AudioProbe probe_audio(const std::filesystem::path& path);

// A file's loudness as ffmpeg's EBU R128 meter (ebur128) sums it up; nothing for a figure it did
// not give (ffmpeg failed, or the file holds no audio).
struct Loudness {
    std::optional<double> integrated;  // LUFS
    std::optional<double> true_peak;   // dBTP
};
Loudness measure_loudness(const std::filesystem::path& path);

}  // namespace harvelo::testing
