// Loudness evened out after EBU R128 in two passes, through the routes with the real ffmpeg: the
// outputs measured by ffmpeg's own EBU R128 meter, the passes' command lines, their progress and
// a failed measurement. The fake yt-dlp stands in for links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <thread>

#include "support/forms.hpp"
#include "support/media.hpp"
#include "support/test_service.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FormPart;

constexpr auto conversion_failed =
    "Conversion failed. Please upload a supported audio or video file containing an audio track.";

// The targets, and what is allowed around them: ±1 LU, and 0.2 dB over the peak for the encoder.
constexpr double target_loudness = -14;
constexpr double loudness_tolerance = 1;
constexpr double peak_ceiling = -1 + 0.2;

std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream in{path};
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool is_measurement(const std::string& command) { return has(command, "print_format=json"); }

class EvenLoudness : public testing::FakeYtDlpTest {
  protected:
    void SetUp() override {
        // An ffmpeg that notes each command line it is given, then runs the real one. A
        // measurement runs "measure-fails" instead when that file exists; any other run waits
        // while "hold-conversion" exists.
        const auto dir = tmp.path().string();
        testing::write_file(tmp / "ffmpeg",
                            "#!/bin/sh\n"
                            "echo \"$@\" >> '" +
                                dir +
                                "/ffmpeg-runs'\n"
                                "case \"$*\" in\n"
                                "  *print_format=json*) [ -e '" +
                                dir + "/measure-fails' ] && . '" + dir +
                                "/measure-fails' ;;\n"
                                "  *) while [ -e '" +
                                dir +
                                "/hold-conversion' ]; do sleep 0.05; done ;;\n"
                                "esac\n"
                                "exec /usr/bin/ffmpeg \"$@\"\n");
        fs::permissions(tmp / "ffmpeg", fs::perms::owner_all);
        start_service(tmp / "ffmpeg");
    }

    std::string start(const std::string& route, const std::vector<FormPart>& form) {
        fs::remove(tmp / "ffmpeg-runs");
        const auto reply = testing::post_form(port(), route, form);
        EXPECT_EQ(reply.status, 200u) << reply.body;
        return nlohmann::json::parse(reply.body).value("taskId", "");
    }

    // Runs the job the form starts to its end and gives the file it made (an empty path when it
    // made none).
    fs::path finished(const std::string& route, const std::vector<FormPart>& form) {
        const auto end = testing::wait_for_task(port(), start(route, form));
        EXPECT_EQ(end.task["status"], "done") << end.task;
        if (end.task["status"] != "done") return {};
        const auto file = testing::request(
            port(), "GET", "/download/" + end.task["downloadId"].get<std::string>());
        const auto saved = tmp / ("saved-" + std::to_string(++saved_));
        std::ofstream{saved, std::ios::binary} << file.body;
        return saved;
    }

    fs::path evened(const fs::path& path, const std::string& format) {
        return finished(
            "/convert",
            {{"path", path.string()}, {"format", format}, {"bitrate", "192"}, {"loudness", "on"}});
    }

    // A source made by ffmpeg from the lavfi `source`, through `filter` when given.
    fs::path source(const std::string& name, const std::string& source,
                    const std::string& filter = "", const std::vector<std::string>& output = {}) {
        std::vector<std::string> args{"-f", "lavfi", "-i", source};
        if (!filter.empty()) args.insert(args.end(), {"-af", filter});
        args.insert(args.end(), output.begin(), output.end());
        args.push_back((tmp / name).string());
        testing::run_ffmpeg(args);
        return tmp / name;
    }

    // The service's measurements and conversions, in order; not the fake yt-dlp's own ffmpeg.
    std::vector<std::string> runs() const {
        auto lines = lines_of(tmp / "ffmpeg-runs");
        std::erase_if(lines, [](const std::string& line) { return !has(line, " -progress "); });
        return lines;
    }

    int saved_ = 0;
};

void expect_evened(const fs::path& file) {
    const auto loudness = testing::measure_loudness(file);
    ASSERT_TRUE(loudness.integrated && loudness.true_peak);
    EXPECT_NEAR(*loudness.integrated, target_loudness, loudness_tolerance);
    EXPECT_LE(*loudness.true_peak, peak_ceiling);
    std::cout << "[ loudness ] " << *loudness.integrated << " LUFS, " << *loudness.true_peak
              << " dBTP\n";
}

// Sources far from the target each way, and one whose loudness changes (more range than the
// target's 11 LU: loudnorm's dynamic mode), come out at −14 LUFS with the peak under −1 dBTP, at
// their own sample rate, or the MP3 encoder's nearest.
TEST_F(EvenLoudness, SourcesComeOutAtTheTarget) {
    const auto pink = [](double amplitude, int seconds, int rate) {
        return "anoisesrc=colour=pink:seed=1:amplitude=" + std::to_string(amplitude) +
               ":duration=" + std::to_string(seconds) + ":sample_rate=" + std::to_string(rate);
    };
    const std::vector<std::string> stereo{"-ac", "2"};
    const auto quiet = source("quiet.wav", pink(0.1, 10, 44100), "", stereo);
    const auto loud =
        source("loud.wav", pink(1, 10, 44100),
               "volume=12dB,alimiter=limit=0.9:level=false:attack=0.1:release=5", stereo);
    // Five seconds at −14 dB, five as they are, twice.
    const auto dynamic = source("dynamic.wav", pink(0.5, 20, 44100),
                                "volume='if(lt(mod(t,10),5),0.2,1)':eval=frame", stereo);
    // Band-limited as a recording is: noise made at 96 kHz reaches far above what an MP3 at
    // 48 kHz holds, and the meter would count what the encoder leaves out.
    const auto high_rate =
        source("high-rate.flac", pink(0.1, 10, 96000), "lowpass=f=20000", stereo);
    struct Case {
        fs::path source;
        const char* format;
        const char* codec;
        int sample_rate;
    };
    const Case cases[] = {
        {quiet, "mp3", "mp3", 44100},     {loud, "mp3", "mp3", 44100},
        {dynamic, "mp3", "mp3", 44100},   {dynamic, "flac", "flac", 44100},
        {high_rate, "mp3", "mp3", 48000}, {high_rate, "flac", "flac", 96000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.filename().string() + " to " + c.format);
        // Every source is far from the target.
        const auto before = testing::measure_loudness(c.source);
        ASSERT_TRUE(before.integrated && before.true_peak);
        EXPECT_GT(std::abs(*before.integrated - target_loudness), 5);
        std::cout << "[ source   ] " << c.source.filename().string() << ": " << *before.integrated
                  << " LUFS, " << *before.true_peak << " dBTP\n";
        const auto output = evened(c.source, c.format);
        ASSERT_FALSE(output.empty());
        const auto facts = testing::media_facts(output);
        EXPECT_EQ(facts.codec, c.codec);
        EXPECT_EQ(facts.sample_rate, c.sample_rate);
        expect_evened(output);
        // Two passes: the measurement, then the conversion given what it measured.
        const auto commands = runs();
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_TRUE(is_measurement(commands[0])) << commands[0];
        EXPECT_TRUE(has(commands[1], ":measured_I=")) << commands[1];
    }
}

// A silent source has no loudness to even out: it is converted without the filter.
TEST_F(EvenLoudness, ASilentSourceIsConvertedWithoutTheFilter) {
    const auto silent = source("silent.wav", "anullsrc=sample_rate=22050:duration=3");
    const auto output = evened(silent, "mp3");
    ASSERT_FALSE(output.empty());
    const auto facts = testing::media_facts(output);
    EXPECT_EQ(facts.codec, "mp3");
    EXPECT_EQ(facts.sample_rate, 22050);
    const auto commands = runs();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_TRUE(is_measurement(commands[0])) << commands[0];
    EXPECT_FALSE(has(commands[1], "loudnorm")) << commands[1];
}

// AAC into M4A is copied as it is, unless its loudness is to be evened out: then it is encoded,
// and only the two passes run.
TEST_F(EvenLoudness, NothingIsCopied) {
    const auto aac = source("aac.m4a", "sine=frequency=440:duration=2", "", {"-c:a", "aac"});
    for (const bool even : {false, true}) {
        SCOPED_TRACE(even ? "evened" : "as it is");
        std::vector<FormPart> form{{"path", aac.string()}, {"format", "m4a"}};
        if (even) form.push_back({"loudness", "on"});
        ASSERT_FALSE(finished("/convert", form).empty());
        const auto commands = runs();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(has(commands.back(), " -c:a copy "), !even) << commands.back();
        if (even) {
            ASSERT_EQ(commands.size(), 2u);
            EXPECT_TRUE(is_measurement(commands[0])) << commands[0];
            EXPECT_TRUE(has(commands[1], " -af loudnorm=")) << commands[1];
        }
    }
}

// The field is a check box's: "on" evens the loudness out; an absent field or any other value
// leaves it as it is.
TEST_F(EvenLoudness, OnlyOnEvensTheLoudnessOut) {
    const auto tone = source("tone.wav", "sine=frequency=440:duration=1");
    const std::vector<std::pair<std::optional<std::string>, bool>> cases{
        {"on", true},  {std::nullopt, false}, {"", false},  {"off", false},
        {"ON", false}, {"true", false},       {"1", false}, {" on", false},
    };
    for (const auto& [value, even] : cases) {
        SCOPED_TRACE(value.value_or("(absent)"));
        std::vector<FormPart> form{{"path", tone.string()}, {"format", "mp3"}};
        if (value) form.push_back({"loudness", *value});
        ASSERT_FALSE(finished("/convert", form).empty());
        const auto commands = runs();
        EXPECT_EQ(std::ranges::any_of(commands, is_measurement), even);
        EXPECT_EQ(has(commands.back(), "loudnorm"), even) << commands.back();
    }
}

// Audio from a link: the download's measurement and conversion come after the download.
TEST_F(EvenLoudness, AudioFromALinkComesOutAtTheTarget) {
    const auto output =
        finished("/youtube/convert",
                 {{"url", "https://youtu.be/songTagged0"}, {"format", "mp3"}, {"loudness", "on"}});
    ASSERT_FALSE(output.empty());
    const auto facts = testing::media_facts(output);
    EXPECT_EQ(facts.codec, "mp3");
    EXPECT_EQ(facts.sample_rate, 44100);
    EXPECT_EQ(facts.tags.at("artist"), "The Artist");
    EXPECT_TRUE(facts.cover.has_value());
    expect_evened(output);
    const auto commands = runs();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_TRUE(is_measurement(commands[0])) << commands[0];
    EXPECT_TRUE(has(commands[0], "/input.")) << commands[0];
    EXPECT_TRUE(has(commands[1], ":measured_I=")) << commands[1];
}

// The measurement fills the first half of the conversion's share of the progress (5 to 52 %),
// the conversion the second: a poll sees both rise.
TEST_F(EvenLoudness, TheProgressRisesThroughBothPasses) {
    // Two minutes of a tone: seconds of work for each pass.
    const auto tone =
        source("long.flac", "sine=frequency=440:duration=120:sample_rate=8000", "volume=-20dB");
    testing::write_file(tmp / "hold-conversion");
    const auto id =
        start("/convert", {{"path", tone.string()}, {"format", "mp3"}, {"loudness", "on"}});
    const auto poll = [&] {
        return nlohmann::json::parse(testing::request(port(), "GET", "/progress/" + id).body);
    };
    std::vector<int> measuring;
    for (int polls = 0; polls < 1200; ++polls) {
        const auto task = poll();
        measuring.push_back(task["progress"].get<int>());
        if (task["progress"] == 52 || task["status"] != "running") break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(std::ranges::is_sorted(measuring));
    EXPECT_TRUE(std::ranges::any_of(measuring, [](int p) { return p > 5 && p < 52; }));
    // The measurement is done; the conversion has started and waits.
    for (int polls = 0; polls < 600 && runs().size() < 2; ++polls) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(runs().size(), 2u);
    const auto task = poll();
    EXPECT_EQ(task["status"], "running") << task;
    EXPECT_EQ(task["phase"], "convert");
    EXPECT_EQ(task["progress"], 52);
    fs::remove(tmp / "hold-conversion");

    const auto end = testing::wait_for_task(port(), id);
    EXPECT_EQ(end.task["status"], "done") << end.task;
    EXPECT_TRUE(std::ranges::is_sorted(end.progress_seen));
    EXPECT_GE(end.progress_seen.front(), 52);
    EXPECT_TRUE(std::ranges::any_of(end.progress_seen, [](int p) { return p > 52 && p < 100; }));
    EXPECT_EQ(end.progress_seen.back(), 100);
}

// A measurement that fails, or ends without loudnorm's findings, fails the job with its usual
// message, the run in the service's log, and no conversion.
TEST_F(EvenLoudness, AFailedMeasurementFailsTheJob) {
    const auto tone = source("tone.wav", "sine=frequency=440:duration=1");
    struct Case {
        const char* measurement;  // what the measuring ffmpeg does instead
        const char* ended;
        const char* said;
    };
    const Case cases[] = {
        {"echo 'Measurement went wrong' >&2; exit 1", "exit code 1", "Measurement went wrong"},
        {"echo 'Nothing found' >&2; exit 0", "exit code 0", "Nothing found"},
    };
    const struct {
        const char* route;
        std::vector<FormPart> form;
        const char* message;
    } jobs[] = {
        {"/convert",
         {{"path", tone.string()}, {"format", "mp3"}, {"loudness", "on"}},
         conversion_failed},
        {"/youtube/convert",
         {{"url", "https://youtu.be/songTagged0"}, {"format", "mp3"}, {"loudness", "on"}},
         "Audio conversion failed."},
    };
    for (const auto& c : cases) {
        testing::write_file(tmp / "measure-fails", std::string{c.measurement} + "\n");
        for (const auto& job : jobs) {
            SCOPED_TRACE(std::string{c.measurement} + " in " + job.route);
            ::testing::internal::CaptureStderr();
            const auto id = start(job.route, job.form);
            const auto end = testing::wait_for_task(port(), id).task;
            const auto log = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(end["status"], "error");
            EXPECT_EQ(end["error"], job.message);
            EXPECT_TRUE(has(log, "Task " + id + ": ffmpeg failed (" + c.ended + ")")) << log;
            EXPECT_TRUE(has(log, std::string{"\n    "} + c.said)) << log;
            const auto commands = runs();
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_TRUE(is_measurement(commands[0]));
        }
    }
}

}  // namespace
}  // namespace harvelo
