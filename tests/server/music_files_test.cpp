// Files a music library takes as they are: audio from a link tagged with the video's metadata and
// its thumbnail as the cover, local files keeping their own tags and cover, and streams copied
// where they already are what the format holds. Real ffmpeg; the fake yt-dlp writes the
// thumbnail and the metadata where the real one does.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/forms.hpp"
#include "support/http_client.hpp"
#include "support/media.hpp"
#include "support/test_service.hpp"
#include "url/form_urlencoded.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using testing::FormPart;
using testing::MediaFacts;

constexpr auto song_id = "songTagged0";
constexpr auto song_title = "ライブ «Live» / Tokyo: 2024?";

class MusicFiles : public testing::FakeYtDlpTest {
  protected:
    void SetUp() override {
        // An ffmpeg that notes each command line it is given, then runs the real one.
        testing::write_file(tmp / "ffmpeg", "#!/bin/sh\necho \"$@\" >> '" +
                                                (tmp / "ffmpeg-runs").string() +
                                                "'\nexec /usr/bin/ffmpeg \"$@\"\n");
        fs::permissions(tmp / "ffmpeg", fs::perms::owner_all);
        start_service(tmp / "ffmpeg");
    }

    // Runs the job the form starts and gives the facts of its file; the command line of the
    // conversion (its last ffmpeg run) goes to `conversion`.
    MediaFacts finished(const std::string& route, const std::vector<FormPart>& form,
                        std::string* conversion = nullptr) {
        fs::remove(tmp / "ffmpeg-runs");
        const auto reply = testing::post_form(port(), route, form);
        EXPECT_EQ(reply.status, 200u) << reply.body;
        const auto id = nlohmann::json::parse(reply.body).at("taskId").get<std::string>();
        const auto end = testing::wait_for_task(port(), id);
        EXPECT_EQ(end.task["status"], "done") << end.task;
        if (end.task["status"] != "done") return {};
        if (conversion) *conversion = last_ffmpeg_run();
        const auto file = testing::request(
            port(), "GET", "/download/" + end.task["downloadId"].get<std::string>());
        const auto saved = tmp / ("saved-" + std::to_string(++saved_));
        std::ofstream{saved, std::ios::binary} << file.body;
        return testing::media_facts(saved);
    }

    MediaFacts from_link(const std::string& video_id, const std::string& format,
                         std::string* conversion = nullptr) {
        return finished("/youtube/convert",
                        {{"url", "https://youtu.be/" + video_id}, {"format", format}}, conversion);
    }

    MediaFacts from_path(const fs::path& path, const std::string& format,
                         const std::string& bitrate = "192", std::string* conversion = nullptr) {
        return finished("/convert",
                        {{"path", path.string()}, {"format", format}, {"bitrate", bitrate}},
                        conversion);
    }

    std::string last_ffmpeg_run() const {
        std::ifstream runs{tmp / "ffmpeg-runs"};
        std::string line, last;
        while (std::getline(runs, line)) last = line;
        return last;
    }

    // A two-second source made by ffmpeg from a tone (and the arguments that follow).
    fs::path source(const std::string& name, std::vector<std::string> args) {
        const auto path = tmp / name;
        args.insert(args.begin(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=2"});
        args.push_back(path.string());
        testing::run_ffmpeg(args);
        return path;
    }

    int saved_ = 0;
};

std::string tag(const MediaFacts& facts, const std::string& key) {
    const auto found = facts.tags.find(key);
    return found == facts.tags.end() ? "(none)" : found->second;
}

bool copied(const std::string& command) { return command.find(" -c:a copy ") != std::string::npos; }

// Every format that holds tags gets the video's; every format that holds a picture gets its
// thumbnail, cropped to a square JPEG. Raw AAC holds none.
TEST_F(MusicFiles, AudioFromALinkCarriesTheVideosTagsAndThumbnail) {
    const std::string link = std::string{"https://www.youtube.com/watch?v="} + song_id;
    struct Case {
        const char* format;
        bool tags;
        bool cover;
    };
    const Case cases[] = {{"mp3", true, true}, {"m4a", true, true},  {"flac", true, true},
                          {"ogg", true, true}, {"wav", true, false}, {"aac", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::string conversion;
        const auto facts = from_link(song_id, c.format, &conversion);
        if (c.tags) {
            EXPECT_EQ(tag(facts, "title"), song_title);
            EXPECT_EQ(tag(facts, "artist"), "The Artist");
            EXPECT_EQ(tag(facts, "album"), "The Album");
            EXPECT_EQ(tag(facts, "date"), "2024-05-01");
            EXPECT_EQ(tag(facts, "comment"), link);
        } else {
            EXPECT_FALSE(facts.tags.contains("title"));
        }
        ASSERT_EQ(facts.cover.has_value(), c.cover);
        if (c.cover) {
            EXPECT_EQ(facts.cover->codec, "mjpeg");
            EXPECT_EQ(facts.cover->width, 180);
            EXPECT_EQ(facts.cover->height, 180);
        }
        // The fake's stream is AAC: M4A copies it, the rest encode.
        EXPECT_EQ(copied(conversion), std::string{c.format} == "m4a") << conversion;
    }
    // ID3v2.3, the version every player reads.
    fs::remove(tmp / "ffmpeg-runs");
    std::string conversion;
    from_link(song_id, "mp3", &conversion);
    EXPECT_NE(conversion.find(" -id3v2_version 3 "), std::string::npos);
}

TEST_F(MusicFiles, AThumbnailThatCannotBeHadLeavesTheFileWithoutCover) {
    for (const auto* id : {"noThumbnail", "badThumb000"}) {
        SCOPED_TRACE(id);
        for (const auto* format : {"mp3", "ogg"}) {
            const auto facts = from_link(id, format);
            EXPECT_EQ(facts.codec, std::string{format} == "mp3" ? "mp3" : "vorbis");
            EXPECT_EQ(tag(facts, "title"), "A video");
            EXPECT_EQ(tag(facts, "artist"), "A channel");
            EXPECT_FALSE(facts.cover.has_value());
        }
    }
}

// A thumbnail whose header claims 16,000 x 16,000 pixels is never handed to ffmpeg: the file
// has its tags and no cover.
TEST_F(MusicFiles, AThumbnailLargerThanAnyCoverIsNotDecoded) {
    for (const auto* format : {"mp3", "ogg"}) {
        SCOPED_TRACE(format);
        const auto facts = from_link("hugeThumb00", format);
        EXPECT_EQ(tag(facts, "title"), "A video");
        EXPECT_FALSE(facts.cover.has_value());
        std::ifstream runs{tmp / "ffmpeg-runs"};
        const std::string all{std::istreambuf_iterator<char>{runs}, {}};
        EXPECT_EQ(all.find("cover.png"), std::string::npos) << all;
    }
}

// A local file's tags and cover survive into every format that holds them, wherever the source
// keeps them (MP3 globally, Ogg on its stream).
TEST_F(MusicFiles, ALocalFileKeepsItsTagsAndCover) {
    testing::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=200x100:duration=1", "-frames:v", "1",
                         (tmp / "art.jpg").string()});
    const std::vector<std::string> tags{"-metadata",  "title=Grüße", "-metadata",
                                        "artist=Ана", "-metadata",   "album=LP"};
    auto mp3_args = std::vector<std::string>{"-i",
                                             (tmp / "art.jpg").string(),
                                             "-map",
                                             "0",
                                             "-map",
                                             "1",
                                             "-c:v",
                                             "mjpeg",
                                             "-disposition:v",
                                             "attached_pic",
                                             "-b:a",
                                             "128k",
                                             "-id3v2_version",
                                             "3"};
    mp3_args.insert(mp3_args.end(), tags.begin(), tags.end());
    const auto mp3 = source("tagged.mp3", mp3_args);
    auto ogg_args = std::vector<std::string>{"-c:a", "libvorbis"};
    ogg_args.insert(ogg_args.end(), tags.begin(), tags.end());
    const auto ogg = source("tagged.ogg", ogg_args);

    for (const auto& [path, cover] : {std::pair{mp3, true}, {ogg, false}}) {
        for (const auto* format : {"mp3", "m4a", "flac", "ogg"}) {
            SCOPED_TRACE(path.filename().string() + " to " + format);
            const auto facts = from_path(path, format);
            EXPECT_EQ(tag(facts, "title"), "Grüße");
            EXPECT_EQ(tag(facts, "artist"), "Ана");
            EXPECT_EQ(tag(facts, "album"), "LP");
            EXPECT_EQ(facts.cover.has_value(), cover);
            if (facts.cover) {
                EXPECT_EQ(facts.cover->width, 200);
                EXPECT_EQ(facts.cover->height, 100);
            }
        }
    }
}

// The stream is copied exactly when the source already is what the format holds; the output's
// codec parameters show it (an encoder would give its own bit rate or sample format).
TEST_F(MusicFiles, ALocalStreamIsCopiedOnlyWhereItAlreadyFits) {
    const auto aac = source("aac96.m4a", {"-c:a", "aac", "-b:a", "96k"});
    const auto video =
        source("clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:duration=2", "-c:v", "mpeg4",
                            "-c:a", "aac", "-b:a", "96k", "-shortest"});
    const auto mp3_128 = source("low.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"});
    const auto mp3_320 = source("high.mp3", {"-c:a", "libmp3lame", "-b:a", "320k"});
    const auto vorbis = source("tone.ogg", {"-c:a", "libvorbis"});
    const auto flac = source("tone.flac", {"-c:a", "flac"});
    const auto wav24 = source("deep.wav", {"-c:a", "pcm_s24le"});
    struct Case {
        fs::path source;
        const char* format;
        const char* bitrate;
        bool copy;
        const char* codec;
    };
    const Case cases[] = {
        {aac, "m4a", "192", true, "aac"},      {aac, "mp3", "192", false, "mp3"},
        {aac, "aac", "192", false, "aac"},     {video, "m4a", "192", true, "aac"},
        {video, "mp3", "192", false, "mp3"},   {mp3_128, "mp3", "192", true, "mp3"},
        {mp3_320, "mp3", "192", false, "mp3"}, {vorbis, "ogg", "192", true, "vorbis"},
        {flac, "flac", "192", true, "flac"},   {wav24, "wav", "192", true, "pcm_s24le"},
        {wav24, "flac", "192", false, "flac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.filename().string() + " to " + c.format);
        std::string conversion;
        const auto facts = from_path(c.source, c.format, c.bitrate, &conversion);
        EXPECT_EQ(copied(conversion), c.copy) << conversion;
        EXPECT_EQ(facts.codec, c.codec);
        EXPECT_FALSE(facts.has_video);
        // The names of an MP4's tracks mean nothing in an audio file of another kind.
        if (std::string{c.format} != "m4a") {
            EXPECT_FALSE(facts.tags.contains("handler_name"));
        }
        if (c.source == aac || c.source == video) {
            EXPECT_EQ(facts.bit_rate / 1000 == 96, c.copy) << facts.bit_rate;
        }
        if (c.source == mp3_128 || c.source == mp3_320) {
            EXPECT_EQ(facts.bit_rate, c.copy ? 128000 : 192000);
        }
    }
}

// The page asks what a chosen file's audio is, to tell when a bit rate is above the source's.
TEST_F(MusicFiles, AFileOnDiskIsDescribedByItsPath) {
    const auto probe = [this](const std::string& path) {
        return testing::request(port(), "GET",
                                "/probe?" + serialize_form_urlencoded({{"path", path}}));
    };
    const auto mp3 = source("low: one.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"});
    const auto wav = source("tone.wav", {});
    testing::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:duration=1", "-c:v", "mpeg4",
                         (tmp / "silent.mp4").string()});
    EXPECT_EQ(probe(mp3.string()).body, R"({"bitrate":128,"codec":"mp3"})");
    EXPECT_EQ(probe(wav.string()).body, R"({"bitrate":705,"codec":"pcm_s16le"})");
    EXPECT_EQ(probe((tmp / "silent.mp4").string()).body, R"({"bitrate":null,"codec":null})");
    const auto relative = probe("tone.wav");
    EXPECT_EQ(relative.status, 400u);
    EXPECT_EQ(relative.body, R"({"detail":"The file path must be absolute."})");
    EXPECT_EQ(testing::request(port(), "GET", "/probe").status, 400u);
    EXPECT_EQ(testing::anonymous_request(port(), "GET", "/probe?path=" + wav.string()).status,
              401u);
}

}  // namespace
}  // namespace harvelo
