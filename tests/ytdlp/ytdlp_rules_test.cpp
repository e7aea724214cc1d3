// The pure rules of the video-link half: progress lines, display texts, command lines, the
// video info and the format list taken from a metadata dump.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ytdlp/format_list.hpp"
#include "ytdlp/link_metadata.hpp"
#include "ytdlp/video_info.hpp"
#include "ytdlp/ytdlp.hpp"

namespace harvelo {
namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

// Each case is one output line with the fields expected from it; when is_progress is false the
// remaining fields are not looked at.
TEST(YtdlpProgress, ParsesTheTemplateLines) {
    struct Case {
        std::string line;
        bool is_progress;
        std::optional<double> percent;
        std::optional<std::uint64_t> downloaded;
        std::optional<std::uint64_t> total;
        std::optional<std::string> speed;
        std::optional<std::string> eta;
    };
    // A line needs the exact prefix PG: and at least four fields; a fifth is ignored and outer
    // spaces are trimmed. Fields fail one by one: NA, an empty text or a negative number leaves
    // just that field empty. The percentage needs both byte counts and a total above zero, so 3 of
    // 4 gives 75 while 5 of 0 gives none, although the total is still reported as 0.
    const Case cases[] = {
        {"PG:1048576|2097152|1.00MiB/s|3", true, 50.0, 1048576, 2097152, "1.00MiB/s", "3"},
        {"PG:NA|NA|NA|NA", true, {}, {}, {}, {}, {}},
        {"PG:5|0|x|y", true, {}, 5, 0, "x", "y"},
        {"  PG:1|2|3|4  ", true, 50.0, 1, 2, "3", "4"},
        {"PG:+3|4| 678.14KiB/s|NA|extra", true, 75.0, 3, 4, "678.14KiB/s", {}},
        {"PG: 1 |-2| Unknown B/s |", true, {}, 1, {}, "Unknown B/s", {}},
        {"PG:1|2|3", false, {}, {}, {}, {}, {}},
        {"pg:1|2|3|4", false, {}, {}, {}, {}, {}},
        {"PG", false, {}, {}, {}, {}, {}},
        {"[download]  50.0% of 2.00MiB", false, {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = parse_ytdlp_progress(c.line);
        // Stops the test on a mismatch, so the code below dereferences parsed only when a line was
        // both expected and found to be progress.
        ASSERT_EQ(parsed.has_value(), c.is_progress);
        if (!parsed) continue;
        EXPECT_EQ(parsed->percent, c.percent);
        EXPECT_EQ(parsed->downloaded_bytes, c.downloaded);
        EXPECT_EQ(parsed->total_bytes, c.total);
        EXPECT_EQ(parsed->speed, c.speed);
        EXPECT_EQ(parsed->eta, c.eta);
    }
}

TEST(YtdlpProgress, SpeedTextsAsBytesPerSecond) {
    // Units with an i count in 1024s and the others in 1000s: 678.14KiB is 694415.36 bytes and
    // gives 694415, while 2.5MB gives 2500000. A missing number, a negative one, an unknown unit
    // or a result too large for 64 bits gives no value.
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {"1.00MiB/s", 1048576},
        {" 678.14KiB/s ", 694415},
        {"512.00B/s", 512},
        {"2.5MB/s", 2500000},
        {"1kB/s", 1000},
        {"1.5GiB/s", 1610612736},
        {"Unknown B/s", {}},
        {"NA", {}},
        {"", {}},
        {"iB/s", {}},
        {"-1.00MiB/s", {}},
        {"1.00XiB/s", {}},
        {"1e300TiB/s", {}},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(parse_speed_bytes(text), bytes) << text;
    }
    // The progress parser keeps the speed twice, as the text to show and as this number.
    EXPECT_EQ(parse_ytdlp_progress("PG:1|2|1.00MiB/s|3")->speed_bytes, 1048576);
}

TEST(YtdlpProgress, SizesAndScaledPercentages) {
    // One MB here is 1048576 bytes, so 1572864 gives 1.5.
    EXPECT_EQ(size_text(1572864), "1.5 MB");
    EXPECT_EQ(size_text(0), "0.0 MB");
    EXPECT_EQ(size_text(262144), "0.2 MB");  // 0.25: the tie goes to the even digit
    EXPECT_EQ(size_text(786432), "0.8 MB");  // 0.75
    // 2^64 / 2^20 is 2^44, or 17592186044416, so the largest input must come through without
    // overflow.
    EXPECT_EQ(size_text(UINT64_MAX), "17592186044416.0 MB");
    // The percentage is taken as a share of the scale and rounded: 50.71 of 70 is 35.497 and gives
    // 35, 50.72 of 70 is 35.504 and gives 36.
    EXPECT_EQ(scaled_percent(50.0, 70), 35);
    EXPECT_EQ(scaled_percent(50.71, 70), 35);
    EXPECT_EQ(scaled_percent(50.72, 70), 36);
    EXPECT_EQ(scaled_percent(0.5, 100), 1);  // half away from zero
    // Results above 255 stop at 255, the largest value of eight bits, even when the input is far
    // outside any integer's range.
    EXPECT_EQ(scaled_percent(300.0, 100), 255);
    EXPECT_EQ(scaled_percent(1e300, 70), 255);
}

// These paths are only compared as text; no test in this file starts a program.
const ToolPaths tools{"/opt/tools/yt-dlp", "/usr/bin/ffmpeg"};
// The ampersand and the space must come through unchanged inside one argument, as the link is
// handed over without any quoting or escaping.
const std::string link = "https://www.youtube.com/watch?v=Ab3_dE-fG9h&list=PL x";
// The options that audio and video downloads share. The list ends with -o, so whatever follows it
// must be the output name. The progress template writes the PG: line that parse_ytdlp_progress
// reads, with its four fields in the same order, and --newline puts each update on a line of its
// own; change the template and the parser together.
const Args tail = {"--no-playlist",
                   "--no-warnings",
                   "--no-color",
                   "--socket-timeout",
                   "30",
                   "--newline",
                   "--progress-template",
                   "download:PG:%(progress.downloaded_bytes)s|%(progress.total_bytes)s|%(progress."
                   "_speed_str)s|%(progress.eta)s",
                   "-o"};

// Joins the parts in the order given, which matters because the tests compare whole argument
// lists, positions included.
Args concat(std::initializer_list<Args> parts) {
    Args all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(YtdlpCommands, CarryTheOptionsThenTheLinkLastAsSent) {
    const YtdlpOptions options{{"--proxy", "http://127.0.0.1:3128"}};
    // The caller's options come after the built-in ones and directly before the link, which is the
    // last argument in all three commands.
    const Args options_and_link{"--proxy", "http://127.0.0.1:3128", link};
    const auto metadata = metadata_command(tools.ytdlp, options, link);
    EXPECT_EQ(metadata.program, tools.ytdlp);
    EXPECT_EQ(metadata.args,
              concat({{"-J", "--no-playlist", "--no-warnings", "--no-color"}, options_and_link}));

    // The folder goes by -P, outside every template; M4A asks for the M4A stream, to be copied.
    const Args metadata_here{"-P", "/tmp/yt-%(x)", "--print-to-file",
                             std::string{link_metadata_template}, "metadata.json"};
    // The first pair names its type so that the type of the braced list can be deduced; the second
    // pair then converts to it.
    for (const auto& [format, selector] :
         {std::pair{"mp3", "bestaudio/best"}, {"m4a", "bestaudio[ext=m4a]/bestaudio/best"}}) {
        const auto audio = audio_download_command(tools, "/tmp/yt-%(x)", format, options, link);
        // There are two -o options: the one with the thumbnail: prefix names just the cover image,
        // and the one that closes tail names the media file. The selector's alternatives are tried
        // from left to right, so mp3 takes any best audio while m4a first looks for an m4a stream.
        EXPECT_EQ(audio.args, concat({{"-f", selector, "-x", "--ffmpeg-location", "/usr/bin",
                                       "--write-thumbnail", "-o", "thumbnail:cover.%(ext)s"},
                                      metadata_here,
                                      tail,
                                      {"input.%(ext)s"},
                                      options_and_link}));
    }

    const auto video =
        video_download_command(tools, "137", "/tmp/yt-%(x)", "video-a.mp4", options, link);
    // The selector first pairs the chosen MP4 video with M4A audio, then tries the chosen format
    // alone, then the best ready-made MP4. A merged pair is written as MP4, in line with the fixed
    // file name.
    EXPECT_EQ(video.args, concat({{"-f", "137[ext=mp4]+bestaudio[ext=m4a]/137/best[ext=mp4]",
                                   "--ffmpeg-location", "/usr/bin", "--merge-output-format", "mp4",
                                   "--embed-metadata"},
                                  metadata_here,
                                  tail,
                                  {"video-a.mp4"},
                                  options_and_link}));
}

TEST(YtdlpCommands, FormatSelectorsAndTheFfmpegFolder) {
    // The exact lower-case word best has a selector of its own. Any other text, even BEST or an
    // empty one, is put in as a format id without a check.
    EXPECT_EQ(video_format_selector("best"),
              "best[ext=mp4]/bestvideo[ext=mp4]+bestaudio[ext=m4a]/best");
    EXPECT_EQ(video_format_selector("BEST"), "BEST[ext=mp4]+bestaudio[ext=m4a]/BEST/best[ext=mp4]");
    EXPECT_EQ(video_format_selector(""), "[ext=mp4]+bestaudio[ext=m4a]//best[ext=mp4]");
    EXPECT_EQ(ffmpeg_folder("/usr/local/bin/ffmpeg"), "/usr/local/bin");
    EXPECT_EQ(ffmpeg_folder("tools/ffmpeg"), "tools");
    // A tool found as a bare name lies in the working directory; yt-dlp refuses an empty folder.
    EXPECT_EQ(ffmpeg_folder("ffmpeg"), std::filesystem::current_path().string());
}

TEST(VideoInfo, ChoosesTheThumbnailAndFallsBack) {
    struct Case {
        const char* name;
        json dump;
        VideoInfo expected;
    };
    const std::string id = "Ab3_dE-fG9h";
    // The fallback address is built from the video id alone, so it needs nothing from the dump.
    const std::string built = "https://i.ytimg.com/vi/Ab3_dE-fG9h/hqdefault.jpg";
    // The list is searched in order for the first acceptable https address, then the single
    // thumbnail is tried, then the built address. In the first case the http entry, the entry
    // without a url and the number 7 are skipped, so b.jpg wins over both c.jpg and main.jpg.
    // Values of the wrong type count as missing, and for this function an uploader does not stand
    // in for the channel.
    const Case cases[] = {
        {"first https thumbnail",
         {{"title", "T"},
          {"channel", "C"},
          {"thumbnail", "https://x/main.jpg"},
          {"thumbnails",
           {{{"url", "http://x/a.jpg"}},
            {{"id", 1}},
            7,
            {{"url", "https://x/b.jpg"}},
            {{"url", "https://x/c.jpg"}}}}},
         {id, "T", "C", "https://x/b.jpg", std::nullopt, std::nullopt}},
        {"the single thumbnail when the list is empty",
         {{"title", nullptr},
          {"uploader", "U"},
          {"thumbnails", json::array()},
          {"thumbnail", "https://x/t.jpg"}},
         {id, "", "", "https://x/t.jpg", std::nullopt, std::nullopt}},
        {"plain http and local addresses are passed over",
         {{"thumbnails",
           {{{"url", "http://x/a.jpg"}},
            {{"url", "https://127.0.0.1:18080/health"}},
            {{"url", "https://192.168.1.1/a.jpg"}}}},
          {"thumbnail", "http://x/t.jpg"}},
         {id, "", "", built, std::nullopt, std::nullopt}},
        {"nothing to choose from",
         {{"title", 42}, {"thumbnail", nullptr}},
         {id, "", "", built, std::nullopt, std::nullopt}},
        {"not an object", json::array({1, 2}), {id, "", "", built, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The id is passed in by the caller and returned even when the dump is not an object.
        const auto info = video_info_from_dump(c.dump, id);
        EXPECT_EQ(info.videoId, c.expected.videoId);
        EXPECT_EQ(info.title, c.expected.title);
        EXPECT_EQ(info.channelTitle, c.expected.channelTitle);
        EXPECT_EQ(info.thumbnail, c.expected.thumbnail);
    }
    // Comparing the raw text fixes the key order too. Quotes are escaped, the accented letter
    // stays as UTF-8, and the numbers are rounded: 129.6 becomes 130 and 61.5 becomes 62.
    EXPECT_EQ(video_info_json({"i", "a \"q\" é", "c", "t", 129.6, 61.5}),
              R"({"videoId":"i","title":"a \"q\" é","channelTitle":"c","thumbnail":"t",)"
              R"("audioBitrate":130,"duration":62})");
    // Missing numbers are written as null, so the keys are there in either case.
    EXPECT_EQ(video_info_json({"i", "", "", "t", std::nullopt, std::nullopt}),
              R"({"videoId":"i","title":"","channelTitle":"","thumbnail":"t","audioBitrate":null,)"
              R"("duration":null})");

    // Another site: yt-dlp's id, the uploader when there is no channel, no standard image.
    const auto site = site_video_info_from_dump(
        {{"id", 42}, {"uploader", "U"}, {"duration", 3.2}, {"thumbnail", "javascript:x"}});
    // A whole-number id is turned into text; the fractional 1.5 further down is not accepted and
    // leaves the id empty.
    EXPECT_EQ(site.videoId, "42");
    EXPECT_EQ(site.channelTitle, "U");
    // Without a video id to build an image address from, a thumbnail that is not https leaves the
    // field empty.
    EXPECT_EQ(site.thumbnail, "");
    EXPECT_EQ(site.duration, 3.2);
    EXPECT_EQ(
        site_video_info_from_dump({{"id", "v"}, {"channel", "C"}, {"uploader", "U"}}).channelTitle,
        "C");
    EXPECT_EQ(site_video_info_from_dump({{"id", 1.5}, {"duration", -1}}).videoId, "");
    // A negative duration counts as unknown.
    EXPECT_EQ(site_video_info_from_dump({{"duration", -1}}).duration, std::nullopt);

    // The audio bit rate is that of the best stream without video; others and odd entries pass.
    const json formats{{"formats",
                        {{{"vcodec", "none"}, {"acodec", "opus"}, {"abr", 160.1}},
                         {{"vcodec", "none"}, {"acodec", "mp4a.40.2"}, {"abr", 129.5}},
                         {{"vcodec", "avc1"}, {"acodec", "mp4a.40.2"}, {"abr", 320}},
                         {{"vcodec", "none"}, {"acodec", "none"}, {"abr", 400}},
                         {{"vcodec", "none"}, {"acodec", "opus"}, {"abr", "999"}},
                         7}}};
    // 320 belongs to a stream with video, 400 to one without an audio codec, and "999" is text, so
    // 160.1 is chosen over 129.5.
    EXPECT_EQ(video_info_from_dump(formats, id).audioBitrate, 160.1);
    // A formats value that is not an array is treated as no formats and does not throw.
    EXPECT_EQ(video_info_from_dump({{"formats", 3}}, id).audioBitrate, std::nullopt);
}

// The height is taken as JSON so that a case can pass null, a fraction or a negative number. A
// null size leaves the filesize key out altogether.
json mp4(const char* id, json height, json size = nullptr) {
    json format{{"format_id", id}, {"ext", "mp4"}, {"vcodec", "avc1"}, {"height", height}};
    if (!size.is_null()) format["filesize"] = size;
    return format;
}

TEST(FormatList, OneMp4StreamPerHeightHighestFirst) {
    // The entries are deliberately out of height order. Two share 720 and differ in size, and
    // several break one rule each: a wrong container, no video, an unusable height, an unusable
    // size or an unacceptable id.
    const json dump{{"formats",
                     {mp4("18", 360, 1000),
                      mp4("22", 720, 2000),
                      mp4("136", 720, 2500),
                      mp4("137", 1080),
                      {{"format_id", "271"}, {"ext", "webm"}, {"vcodec", "vp9"}, {"height", 1440}},
                      {{"format_id", "139"}, {"ext", "mp4"}, {"vcodec", "none"}, {"height", 144}},
                      mp4("160", 240.0),
                      mp4("133", nullptr),
                      mp4("0", 0),
                      mp4("neg", -5),
                      mp4("big", 480, -3),
                      mp4("frac", 2160, 1.5),
                      mp4("a]+b[", 4320),
                      mp4(std::string(129, 'x').c_str(), 4320),
                      mp4(std::string(128, 'x').c_str(), 1440),
                      {{"ext", "mp4"}, {"height", 100}, {"filesize_approx", 777}},
                      "not an object"}}};
    const auto items = format_list(dump);
    std::vector<std::tuple<std::string, std::string, std::uint64_t>> seen;
    for (const auto& item : items)
        seen.emplace_back(item.format_id, item.resolution, item.filesize);
    // At 720 the first entry, 22, stays although 136 is larger. Heights of 240.0, null, 0 and -5
    // drop the entry, but a bad size such as -3 or 1.5 only becomes 0. Both 4320 entries go: one
    // id has selector characters, the other has 129 characters where 128 still pass. The last item
    // shows that a missing codec or id is tolerated and that filesize_approx is not used.
    EXPECT_EQ(seen, (decltype(seen){{"frac", "2160p", 0},
                                    {std::string(128, 'x'), "1440p", 0},
                                    {"137", "1080p", 0},
                                    {"22", "720p", 2000},
                                    {"big", "480p", 0},
                                    {"18", "360p", 1000},
                                    {"", "100p", 0}}));
    // Index 3 is the 720p entry of the list above. The JSON library keeps object keys sorted, so
    // filesize comes first.
    EXPECT_EQ(format_item_json(items[3]).dump(),
              R"({"filesize":2000,"format_id":"22","resolution":"720p"})");
}

TEST(FormatList, BestWhenNoMp4VideoStream) {
    // Four ways to end up without a candidate: no MP4 entry, formats that are not an array, no
    // formats key, and a dump that is null. Each gives one item instead of an empty list, and its
    // id best is the word that video_format_selector treats specially.
    for (const json& dump : {json{{"formats", {{{"ext", "webm"}, {"height", 720}}}}},
                             json{{"formats", "none"}}, json::object(), json(nullptr)}) {
        SCOPED_TRACE(dump.dump());
        const auto items = format_list(dump);
        // Must stop the test on failure, because the next checks index the first item.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].format_id, "best");
        EXPECT_EQ(items[0].resolution, "best");
        EXPECT_EQ(items[0].filesize, 0u);
    }
    // A repeated p after the digits does no harm, and a text without a number gives 0.
    EXPECT_EQ(resolution_height("720pp"), 720u);
    EXPECT_EQ(resolution_height("best"), 0u);
}

}  // namespace
}  // namespace harvelo
