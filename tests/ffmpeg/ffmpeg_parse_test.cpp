/*
 * Checks how text printed by ffmpeg becomes progress figures: the media time done, the input's
 * length and the speed, and from such numbers a percentage and the seconds left. The parsers give
 * nothing for text they cannot read, so their tables mix readable lines with broken ones. The
 * percentage and the time left are tested on plain numbers, without going through the parsers. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "ffmpeg/ffmpeg.hpp"

namespace harvelo {
namespace {

TEST(ParseFfmpegOutUs, ReadsOnlyUnsignedCountsOfTheOutTimeKey) {
    // Blanks around the number and one plus sign are accepted, but nothing may stand before the
    // key. 18446744073709551615 is the largest 64-bit count, so one more must give nothing instead
    // of wrapping round to 0.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases{
        {"out_time_us=1500000", 1'500'000},
        {"out_time_us=+42", 42},
        {"out_time_us= 7 \t", 7},
        {"out_time_us=18446744073709551615", 18'446'744'073'709'551'615ULL},
        {"out_time_us=18446744073709551616", std::nullopt},
        {"out_time_us=-5", std::nullopt},
        {"out_time_us=N/A", std::nullopt},
        {"out_time_us=", std::nullopt},
        {"out_time_us=+", std::nullopt},
        {"out_time_us=1.5", std::nullopt},
        {"out_time_ms=5", std::nullopt},
        {" out_time_us=5", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(parse_ffmpeg_out_us(line), expected) << line;
    }
}

TEST(ParseDuration, ReadsHoursMinutesSecondsUpToTheComma) {
    // The three parts add up to seconds: 00:03:25.12 is 3 * 60 + 25.12 = 205.12. Two or four parts
    // give nothing, and of two Duration entries the first counts.
    const std::vector<std::pair<std::string, std::optional<double>>> cases{
        {"Input #0\n  Duration: 00:03:25.12, start: 0.000000, bitrate: 128 kb/s\n", 205.12},
        {"  Duration: 01:00:00.50, bitrate: 1 kb/s", 3600.5},
        {"Duration: 00:00:07.5", 7.5},  // no comma: read to the end
        {"Duration:  00 : 01 : 02 ,", 62.0},
        {"Duration: 00:00:01.00, x\nDuration: 00:00:09.00,", 1.0},
        {"  Duration: N/A, bitrate: N/A", std::nullopt},
        {"Duration: 00:01, start", std::nullopt},
        {"Duration: 00:00:01:00,", std::nullopt},
        {"Duration: 00:xx:01,", std::nullopt},
        {"Input #0, text: no length here", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto duration = parse_duration(text);
        // Presence is compared first and a mismatch ends the test, so the duration is not read
        // below while it is empty.
        ASSERT_EQ(duration.has_value(), expected.has_value());
        if (expected) {
            EXPECT_DOUBLE_EQ(*duration, *expected);
        }
    }
}

// out_us is in microseconds and duration in seconds; percent is the result expected between lo and
// hi.
struct PercentCase {
    std::uint64_t out_us;
    double duration;
    std::uint8_t lo;
    std::uint8_t hi;
    std::uint8_t percent;
};

TEST(ConversionPercent, MapsTheDoneFractionOntoTheRangeRoundingHalvesUp) {
    // The share done is scaled to the width of the range and added to lo: 50 s of 200 s is 0.25,
    // and 5 + 0.25 * 95 = 28.75, which gives 29. Time past the end stops at hi.
    const std::vector<PercentCase> cases{
        {50'000'000, 200, 5, 100, 29},                                   // 28.75
        {5'000'000, 10, 72, 100, 86},                                    // half done
        {1'000'000, 2, 50, 55, 53},                                      // 52.5
        {500'000, 3, 0, 100, 17},                                        // 16.67
        {0, 200, 5, 100, 5},           {250'000'000, 200, 5, 100, 100},  // past the end
        {1'000'000, 1, 255, 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.out_us) + " us of " + std::to_string(c.duration) + " s");
        EXPECT_EQ(conversion_percent(c.out_us, c.duration, c.lo, c.hi), c.percent);
    }
}

// The seconds left come from the speed line of the same progress block: the media time still to
// convert divided by the speed, rounded up, and nothing without a usable speed.
TEST(ConversionEta, IsTheMediaTimeLeftOverTheProcessingSpeed) {
    // A speed counts only with its closing x and a finite value above zero, since it later divides
    // the time left.
    const std::vector<std::pair<std::string, std::optional<double>>> speeds{
        {"speed=34.5x", 34.5},        {"speed=   1x", 1.0},          {"speed=0.5x", 0.5},
        {"speed=N/A", std::nullopt},  {"speed=0x", std::nullopt},    {"speed=-2x", std::nullopt},
        {"speed=34.5", std::nullopt}, {"speed=inf x", std::nullopt}, {"bitrate=1x", std::nullopt},
    };
    for (const auto& [line, expected] : speeds) {
        EXPECT_EQ(parse_ffmpeg_speed(line), expected) << line;
    }
    const std::uint64_t out_us = 138'000'000;  // 138 s of a 30-minute input: 1662 s left
    EXPECT_EQ(conversion_eta(out_us, 1800, std::nullopt), std::nullopt);
    EXPECT_EQ(conversion_eta(out_us, 1800, 1.0), "1662");
    EXPECT_EQ(conversion_eta(out_us, 1800, 34.5), "49");  // 48.17 rounded up
    EXPECT_EQ(conversion_eta(1'800'000'000, 1800, 34.5), "0");
    EXPECT_EQ(conversion_eta(2'000'000'000, 1800, 2.0), "0");  // past the end
}

}  // namespace
}  // namespace harvelo
