/*
 * Test media is made and examined by running ffmpeg and ffprobe as child processes. The makers
 * build an argument list from ffmpeg's generated sources and throw when the run fails. The readers
 * take the tools' output line by line and return default values for what they could not learn, so
 * a test sees a missing figure and not an exception from a failed probe.
 */
#include "media.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "base/text.hpp"
#include "child.hpp"

namespace harvelo::testing {

using namespace std::chrono_literals;

void run_ffmpeg(std::vector<std::string> args) {
    // With `-y` an existing file at the target is overwritten; otherwise ffmpeg would ask or
    // refuse.
    args.insert(args.begin(), {"/usr/bin/ffmpeg", "-v", "error", "-y"});
    Child ffmpeg{args};
    if (ffmpeg.wait(60s) != 0) throw std::runtime_error{"ffmpeg failed to make test media"};
}

void make_tone(const std::filesystem::path& path, int seconds) {
    // The explicit "wav" fixes the container whatever extension `path` has.
    run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds), "-f",
                "wav", path.string()});
}

void make_media(Media media, const std::filesystem::path& path) {
    const std::vector<std::string> picture{"-f", "lavfi", "-i",
                                           "testsrc=size=160x120:rate=10:duration=2"};
    const std::vector<std::string> tone{"-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
    std::vector<std::string> args;
    switch (media) {
        case Media::ToneWav:
            return make_tone(path, 2);
        case Media::VideoWithAudio:
            // The picture is input 0 and the tone input 1; without a mapping, ffmpeg takes one
            // video and one audio stream from among its inputs.
            args = picture;
            args.insert(args.end(), tone.begin(), tone.end());
            args.insert(args.end(), {"-c:v", "mpeg4", "-c:a", "aac", "-f", "mp4", path.string()});
            break;
        case Media::VideoWithoutAudio:
            args = picture;
            args.insert(args.end(), {"-c:v", "mpeg4", "-f", "mp4", path.string()});
            break;
        case Media::MisleadingTagTone:
            args = tone;
            // The hex escape takes in as many hex digits as follow it, so the blank after it is
            // needed to end it before the "D".
            args.insert(args.end(), {"-metadata", "title=caf\xe9  Duration: 09:00:00.00, start",
                                     "-f", "wav", path.string()});
            break;
        case Media::UnknownDuration:
            // Written to a pipe, the WebM muxer cannot go back to record the length.
            args = {"-f", "lavfi", "-i",    "sine=frequency=440:duration=2", "-c:a", "libvorbis",
                    "-f", "webm",  "pipe:1"};
            break;
    }
    // The other kinds name `path` as ffmpeg's own output; this one writes to standard output and
    // needs a shell to redirect it into the file.
    if (media != Media::UnknownDuration) return run_ffmpeg(args);
    args.insert(args.begin(), {"/usr/bin/ffmpeg", "-v", "error", "-y"});
    std::string command;
    // The arguments are joined without quoting, so none of those set above may hold blanks or
    // characters special to the shell. Only `path` is quoted.
    for (const auto& arg : args) command += arg + " ";
    Child shell{{"/bin/sh", "-c", command + "> '" + path.string() + "'"}};
    if (shell.wait(60s) != 0) throw std::runtime_error{"ffmpeg failed to make test media"};
}

AudioProbe probe_audio(const std::filesystem::path& path) {
    Child ffprobe{{"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                   "stream=codec_name,bit_rate:format=format_name", "-of",
                   "default=noprint_wrappers=1", path.string()}};
    AudioProbe probe;
    // Lines have the form "codec_name=aac", split at the first equals sign; others are skipped.
    while (auto line = ffprobe.stdout_line(30s)) {
        const auto equals = line->find('=');
        if (equals == std::string::npos) continue;
        const auto key = line->substr(0, equals);
        const auto value = line->substr(equals + 1);
        if (key == "codec_name") probe.codec = value;
        if (key == "format_name") probe.format = value;
        // ffprobe prints "N/A" for a rate it does not know, on which std::stol would throw.
        if (key == "bit_rate" && value != "N/A") probe.bit_rate = std::stol(value);
    }
    ffprobe.wait(30s);
    return probe;
}

}  // namespace harvelo::testing

namespace harvelo::testing {

MediaFacts media_facts(const std::filesystem::path& path) {
    Child ffprobe{{"/usr/bin/ffprobe", "-v", "error", "-of", "json", "-show_format",
                   "-show_streams", path.string()}};
    std::string text;
    while (auto line = ffprobe.stdout_line(30s)) text += *line + "\n";
    ffprobe.wait(30s);
    // With exceptions turned off, text that is not JSON gives a discarded value, which is no
    // object, so the default facts are returned.
    const auto probe = nlohmann::json::parse(text, nullptr, false);
    MediaFacts facts;
    if (!probe.is_object()) return facts;
    auto add_tags = [&facts](const nlohmann::json& owner) {
        const auto tags = owner.value("tags", nlohmann::json::object());
        for (const auto& [key, value] : tags.items()) {
            // A later call overwrites an equal key: when both the container and the audio stream
            // have a title, the stream's stays, as it is added second.
            if (value.is_string()) facts.tags[ascii_lowercase(key)] = value.get<std::string>();
        }
    };
    add_tags(probe.value("format", nlohmann::json::object()));
    for (const auto& stream : probe.value("streams", nlohmann::json::array())) {
        const bool picture =
            stream.value("disposition", nlohmann::json::object()).value("attached_pic", 0) == 1;
        // Tested before the video branch because ffprobe lists an attached picture as a video
        // stream too, and the cover would otherwise set `has_video`.
        if (picture && !facts.cover) {
            facts.cover = MediaFacts::Cover{stream.value("codec_name", ""),
                                            stream.value("width", 0), stream.value("height", 0)};
        } else if (stream.value("codec_type", "") == "audio" && facts.codec.empty()) {
            // An empty `facts.codec` marks that no audio stream has been taken yet, so later ones
            // do not replace the first one's figures.
            facts.codec = stream.value("codec_name", "");
            facts.sample_format = stream.value("sample_fmt", "");
            // ffprobe writes these two rates as JSON strings, hence the text defaults and the
            // conversion.
            facts.sample_rate = std::stoi(stream.value("sample_rate", "0"));
            facts.bit_rate = std::stol(stream.value("bit_rate", "0"));
            add_tags(stream);
        } else if (stream.value("codec_type", "") == "video") {
            facts.has_video = true;
        }
    }
    return facts;
}

}  // namespace harvelo::testing

namespace harvelo::testing {

Loudness measure_loudness(const std::filesystem::path& path) {
    // The null output decodes the whole file through the meter and keeps nothing; the figures
    // arrive on standard error.
    Child ffmpeg{{"/usr/bin/ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-i", path.string(),
                  "-af", "ebur128=peak=true", "-f", "null", "-"}};
    // The summary comes last: "Integrated loudness:" then "    I:  -14.0 LUFS", "True peak:" then
    // "    Peak:  -1.2 dBFS".
    Loudness loudness;
    bool in_summary = false;
    // "    I:  -14.0 LUFS" with key "I:" is trimmed, loses the key and is cut at the next blank,
    // which leaves "-14.0". The headings "Integrated loudness:" and "True peak:" do not start with
    // either key and give nothing.
    const auto figure = [](std::string_view line, std::string_view key) -> std::optional<double> {
        line = trim(line);
        if (!line.starts_with(key)) return std::nullopt;
        line = trim(line.substr(key.size()));
        return parse_double(line.substr(0, line.find(' ')));
    };
    while (auto line = ffmpeg.stderr_line(60s)) {
        if (line->find("] Summary:") != std::string::npos) in_summary = true;
        if (!in_summary) continue;
        if (auto value = figure(*line, "I:")) loudness.integrated = value;
        if (auto value = figure(*line, "Peak:")) loudness.true_peak = value;
    }
    // Figures read before a failure are dropped as well, so a partial measurement is not taken for
    // a result.
    if (ffmpeg.wait(30s) != 0) return {};
    return loudness;
}

}  // namespace harvelo::testing
