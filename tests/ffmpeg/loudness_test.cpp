// What the two passes of evening out the loudness read and write: loudnorm's findings and the
// input's sample rate from the first pass's log, the second pass's filter.
#include "ffmpeg/loudness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace harvelo {
namespace {

// Standard error of the first pass over a 16 s stereo WAV, as ffmpeg 5.1 wrote it.
constexpr std::string_view measured_log = R"(Guessed Channel Layout for Input Stream #0.0 : stereo
Input #0, wav, from 'file:dyn.wav':
  Metadata:
    encoder         : Lavf59.27.100
  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, stereo, s16, 1411 kb/s
Stream mapping:
  Stream #0:0 -> #0:0 (pcm_s16le (native) -> pcm_s16le (native))
Output #0, null, to 'pipe:':
  Metadata:
    encoder         : Lavf59.27.100
  Stream #0:0: Audio: pcm_s16le, 192000 Hz, stereo, s16, 6144 kb/s
    Metadata:
      encoder         : Lavc59.37.100 pcm_s16le
size=N/A time=00:00:16.00 bitrate=N/A speed=20.3x    
video:0kB audio:12000kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown
[Parsed_loudnorm_0 @ 0x561e21e13080] 
{
	"input_i" : "-17.29",
	"input_tp" : "-5.62",
	"input_lra" : "3.20",
	"input_thresh" : "-29.49",
	"output_i" : "-13.78",
	"output_tp" : "-2.23",
	"output_lra" : "3.50",
	"output_thresh" : "-26.24",
	"normalization_type" : "dynamic",
	"target_offset" : "-0.22"
}
)";

// loudnorm's findings for five seconds of silence, as ffmpeg 5.1 wrote them.
constexpr std::string_view silent_log = R"([Parsed_loudnorm_0 @ 0x55c610f35540] 
{
	"input_i" : "-inf",
	"input_tp" : "-inf",
	"input_lra" : "0.00",
	"input_thresh" : "-70.00",
	"output_i" : "-inf",
	"output_tp" : "-inf",
	"output_lra" : "0.00",
	"output_thresh" : "-70.00",
	"normalization_type" : "dynamic",
	"target_offset" : "inf"
}
)";

// The value that "inf" in loudnorm's output has to be parsed to, with a minus sign for "-inf".
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(LoudnormSummary, ReadsTheMeasurementOfARealRun) {
    const auto measured = parse_loudnorm_summary(measured_log);
    // Ends the test when nothing was parsed, so the reads through the optional below have a value
    // behind them.
    ASSERT_TRUE(measured.has_value());
    EXPECT_DOUBLE_EQ(measured->integrated, -17.29);
    EXPECT_DOUBLE_EQ(measured->true_peak, -5.62);
    EXPECT_DOUBLE_EQ(measured->range, 3.2);
    EXPECT_DOUBLE_EQ(measured->threshold, -29.49);
    EXPECT_DOUBLE_EQ(measured->offset, -0.22);
    EXPECT_FALSE(is_silent(*measured));
}

TEST(LoudnormSummary, ReadsASilentSourceAsInfinities) {
    const auto measured = parse_loudnorm_summary(silent_log);
    ASSERT_TRUE(measured.has_value());
    // Infinities are compared exactly, because the tolerance of EXPECT_DOUBLE_EQ would also accept
    // the largest finite double.
    EXPECT_EQ(measured->integrated, -infinity);
    EXPECT_EQ(measured->true_peak, -infinity);
    EXPECT_DOUBLE_EQ(measured->threshold, -70);
    EXPECT_EQ(measured->offset, infinity);
    EXPECT_TRUE(is_silent(*measured));
    // Silence leaves no finite loudness to correct, so there is no filter at all, even though the
    // sample rate is known.
    EXPECT_EQ(loudness_filter(*measured, 44100), std::nullopt);
}

TEST(LoudnormSummary, IsNothingWithoutAWholeBlock) {
    const std::string log{measured_log};
    // Cuts one piece out of a fresh copy of the log, so each case has a single defect. If the
    // piece were not in the log, find would give npos and erase would throw, so a case cannot pass
    // by leaving the log whole.
    const auto without = [&log](std::string_view line) {
        auto text = log;
        text.erase(text.find(line), line.size());
        return text;
    };
    auto replaced = log;
    // The 7 characters replaced are -5.62 and its two quotes. The new value is quoted as well, so
    // the block stays valid JSON and only the number is unreadable.
    replaced.replace(replaced.find("\"-5.62\""), 7, "\"loud\"");
    auto unquoted = log;
    // Here the number itself is unchanged and only its quotes go, which turns the JSON text into a
    // JSON number.
    unquoted.replace(unquoted.find("\"-5.62\""), 7, "-5.62");
    // Removing target_offset takes the comma before it along, as it is the last entry; removing
    // input_thresh takes the comma after it. Both blocks remain valid JSON, so the missing key
    // alone must make the parser refuse them.
    const std::pair<const char*, std::string> cases[] = {
        {"no input_thresh", without("\t\"input_thresh\" : \"-29.49\",\n")},
        {"no target_offset", without(",\n\t\"target_offset\" : \"-0.22\"")},
        {"no filter line", without("[Parsed_loudnorm_0 @ 0x561e21e13080] \n")},
        {"no closing brace", log.substr(0, log.rfind('}'))},
        {"a value that is no number", replaced},
        {"a number not written as text", unquoted},
        {"no JSON", "[Parsed_loudnorm_0 @ 0x1] \n{ input_i: -1 }\n"},
        {"nothing", ""},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_EQ(parse_loudnorm_summary(text), std::nullopt) << name;
    }
}

TEST(LoudnormSummary, TakesTheLastBlock) {
    // The silent block comes first: a parser that stopped there would report minus infinity
    // instead of -17.29.
    const auto both = std::string{silent_log} + std::string{measured_log};
    const auto measured = parse_loudnorm_summary(both);
    ASSERT_TRUE(measured.has_value());
    EXPECT_DOUBLE_EQ(measured->integrated, -17.29);
}

TEST(SampleRate, IsTheFirstAudioStreamsOfTheInput) {
    // The measured log also has an output stream at 192000 Hz, which must not be taken for the
    // input's 44100. In the second case the video stream is passed over and the first of two audio
    // streams gives 96000. A rate of 0 gives nothing, and neither does 99999999999, which is more
    // than 32 bits can hold.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases{
        {std::string{measured_log}, 44100},
        {"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:a.m4a':\n"
         "  Stream #0:0[0x1](und): Video: mpeg4, yuv420p, 160x120, 10 fps\n"
         "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 96000 Hz, stereo, fltp, "
         "128 kb/s (default)\n"
         "  Stream #0:2[0x3](und): Audio: aac (LC), 22050 Hz, mono, fltp\n",
         96000},
        // A tag that reads like a stream line is indented further.
        {"  Metadata:\n    title : x\n  Stream #0:0: Audio: mp3, 8000 Hz\n"
         "  Stream #0:1: Audio: mp3, 48000 Hz, stereo\n",
         8000},
        {"    comment : Stream #0:0: Audio: mp3, 8000 Hz\n"
         "  Stream #0:0: Audio: flac, 88200 Hz, stereo, s32 (24 bit)",
         88200},
        {"  Stream #0:0: Video: h264, 1920x1080\n", std::nullopt},
        {"  Stream #0:0: Audio: pcm_s16le, N/A Hz\n", std::nullopt},
        {"  Stream #0:0: Audio: pcm_s16le, 0 Hz\n", std::nullopt},
        {"  Stream #0:0: Audio: pcm_s16le, 99999999999 Hz\n", std::nullopt},
        {"  Stream #0:0: Audio: none\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [description, rate] : cases) {
        EXPECT_EQ(parse_sample_rate(description), rate) << description;
    }
}

TEST(LoudnessFilter, GivesLoudnormTheMeasurementAndTheSourcesRate) {
    const auto measured = parse_loudnorm_summary(measured_log);
    ASSERT_TRUE(measured.has_value());
    const std::string loudnorm =
        "loudnorm=I=-14:TP=-1:LRA=11:measured_I=-17.29:measured_TP=-5.62:measured_LRA=3.20:"
        "measured_thresh=-29.49:offset=-0.22:linear=true";
    // The first pass's log shows loudnorm putting out 192000 Hz for a 44100 Hz input, so the
    // filter that follows it sets the source's rate again.
    EXPECT_EQ(loudness_filter(*measured, 44100), loudnorm + ",aformat=sample_rates=44100");
    EXPECT_EQ(loudness_filter(*measured, 96000), loudnorm + ",aformat=sample_rates=96000");
    // With no known rate the aformat part is left out and loudnorm stands alone.
    EXPECT_EQ(loudness_filter(*measured, std::nullopt), loudnorm);
    // Values are written with two decimals: -18.0049 becomes -18.00, 1/3 becomes 0.33 and a plain
    // 0 becomes 0.00.
    const LoudnessMeasurement rounded{-8.004, 0.5, 0, -18.0049, 1.0 / 3};
    EXPECT_EQ(loudness_filter(rounded, std::nullopt),
              "loudnorm=I=-14:TP=-1:LRA=11:measured_I=-8.00:measured_TP=0.50:measured_LRA=0.00:"
              "measured_thresh=-18.00:offset=0.33:linear=true");
    // Written out in full, however far from anything loudnorm prints.
    const LoudnessMeasurement huge{std::ldexp(-1.0, 100), 0, 0, 0, 0};
    // The value is -2^100, which a double holds exactly and which takes 31 digits before the
    // point. Exponent notation or a short fixed buffer would not give this text.
    const auto filter = loudness_filter(huge, std::nullopt);
    ASSERT_TRUE(filter.has_value());
    // The colons on both sides make sure that the number is the whole value of measured_I and not
    // cut off.
    EXPECT_NE(filter->find(":measured_I=-1267650600228229401496703205376.00:"), std::string::npos)
        << *filter;
}

TEST(LoudnessMeasureCommand, MeasuresTheFirstAudioStreamToNoOutput) {
    // The colon in the file name is deliberate: the path goes behind "file:", so ffmpeg does not
    // take part of a name for a protocol.
    const auto command = loudness_measure_command("/usr/bin/ffmpeg", "/music/a:b.wav");
    EXPECT_EQ(command.program, "/usr/bin/ffmpeg");
    // The log level has to be info, because loudnorm prints its JSON at that level. Progress goes
    // to standard output through pipe:1, apart from the log on standard error, and the null format
    // discards the converted audio. The targets I, TP and LRA are the same as in the second pass's
    // filter, so both passes aim at one result.
    const std::vector<std::string> expected{
        "-hide_banner", "-loglevel",
        "info",         "-nostdin",
        "-i",           "file:/music/a:b.wav",
        "-map",         "0:a:0",
        "-af",          "loudnorm=I=-14:TP=-1:LRA=11:print_format=json",
        "-progress",    "pipe:1",
        "-nostats",     "-f",
        "null",         "-"};
    EXPECT_EQ(command.args, expected);
}

}  // namespace
}  // namespace harvelo
