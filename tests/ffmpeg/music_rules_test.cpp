// The rules that make a converted file a music file: the tags file, the cover as a Vorbis
// comment, what yt-dlp says of a video, and when a stream is copied instead of encoded.
#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "ffmpeg/source_audio.hpp"
#include "ffmpeg/tags.hpp"
#include "ytdlp/link_metadata.hpp"

namespace harvelo {
namespace {

TEST(Tags, TheTagsFileEscapesWhatItsFormatReadsAndLeavesOutEmptyTags) {
    // Just three tags are set, and the expected text has no line for any other.
    MediaTags tags;
    // Holds the characters that need care in one title: the equals sign, semicolon, hash,
    // backslash and line feed each get a backslash before them, while the carriage return at the
    // end is dropped. An unescaped line feed would end the tag early.
    tags.title = "a=b; #1 \\ two\nlines\r";
    tags.artist = "ライブ";
    tags.comment = "https://www.youtube.com/watch?v=Ab3_dE-fG9h";
    EXPECT_EQ(ffmetadata_text(tags),
              ";FFMETADATA1\n"
              "title=a\\=b\\; \\#1 \\\\ two\\\nlines\n"
              "artist=ライブ\n"
              "comment=https://www.youtube.com/watch?v\\=Ab3_dE-fG9h\n");
}

TEST(Tags, ACoverBecomesAFlacPictureBlockOnlyWhenItIsAnImage) {
    // Inputs of one, two and three bytes show the padding: two equals signs, one, then none.
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    // Bytes above 0x7f must be treated as unsigned: ff fe fd splits into the 6-bit values 63, 63,
    // 59 and 61, which are written //79.
    EXPECT_EQ(base64_encode("\xff\xfe\xfd"), "//79");

    // Nine bytes, four of the signature and five of text, which is the octal 11 in the length
    // below. The block's pieces are built with explicit lengths because they contain zero bytes:
    // the first is 4 + 4 + 10 + 4 = 22 long.
    const std::string jpeg = "\xff\xd8\xff\xe0 rest";
    // type 3, "image/jpeg", no description, four zero sizes, then the image's length and bytes
    const std::string block = std::string("\0\0\0\3\0\0\0\12image/jpeg\0\0\0\0", 22) +
                              std::string(16, '\0') + std::string("\0\0\0\11", 4) + jpeg;
    EXPECT_EQ(flac_picture_block(jpeg), base64_encode(block));
    // The signature at the start decides, not a file name or a declared type, so an HTML page
    // saved in place of a cover gives no block.
    EXPECT_TRUE(flac_picture_block("\x89PNG\r\n\x1a\n...").has_value());
    EXPECT_FALSE(flac_picture_block("<html>").has_value());
    EXPECT_FALSE(flac_picture_block("").has_value());
}

TEST(LinkMetadata, ReadsTheFieldsAndFallsBackAsYtdlpFillsThem) {
    // audio is left empty where the line names no usable audio stream.
    struct Case {
        const char* name;
        std::string line;
        std::string artist;
        std::string date;
        std::optional<SourceAudio> audio;
    };
    // The artist comes from artist, then channel, then uploader, and the date from release_date
    // before upload_date. Eight digits become a dashed date, so 20200102 gives 2020-01-02, while a
    // date already written with dashes is refused. The codec mp4a.40.2 is reported as aac, and
    // "none" means there is no audio.
    const Case cases[] = {
        {"an artist, a release date",
         R"({"title": " T ", "artist": "A", "channel": "C", "release_date": "20200102", )"
         R"("upload_date": "20240501", "acodec": "mp4a.40.2", "abr": 129.5})",
         "A", "2020-01-02", SourceAudio{"aac", 129.5}},
        {"the channel, the upload date",
         R"({"channel": "C", "uploader": "U", "upload_date": "20240501", "acodec": "opus"})", "C",
         "2024-05-01", SourceAudio{"opus", std::nullopt}},
        {"the uploader; a date that is no date",
         R"({"uploader": "U", "upload_date": "2024-05-01", "acodec": "none", "abr": 0})", "U", "",
         std::nullopt},
        {"fields of other types", R"({"title": 4, "artist": null, "abr": "128"})", "", "",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second line is not JSON, so the call succeeds only if reading stops at the first
        // line break.
        const auto metadata = parse_link_metadata(c.line + "\nanother line");
        ASSERT_TRUE(metadata.has_value());
        EXPECT_EQ(metadata->artist, c.artist);
        EXPECT_EQ(metadata->date, c.date);
        EXPECT_EQ(metadata->audio.has_value(), c.audio.has_value());
        // The members are compared only when both sides have audio; a difference in presence has
        // already been reported above.
        if (metadata->audio && c.audio) {
            EXPECT_EQ(metadata->audio->codec, c.audio->codec);
            EXPECT_EQ(metadata->audio->kbps, c.audio->kbps);
        }
    }
    EXPECT_EQ(parse_link_metadata(R"({"title": " T "})")->title, "T");
    // Texts are cut to 1,000 bytes at a character boundary: 499 two-byte characters after "A".
    std::string long_text = "A";
    // The text grows to 1 + 600 * 2 = 1,201 bytes. A cut at exactly 1,000 would split the 500th
    // two-byte character, so the cut has to fall back to 1 + 499 * 2 = 999.
    for (int i = 0; i < 600; ++i) long_text += "\u00e9";
    const auto cut = parse_link_metadata(R"({"title": ")" + long_text + R"(", "artist": ")" +
                                         long_text + R"(", "album": ")" + long_text + R"("})");
    EXPECT_EQ(cut->title, long_text.substr(0, 999));
    EXPECT_EQ(cut->artist, long_text.substr(0, 999));
    EXPECT_EQ(cut->album, long_text.substr(0, 999));
    // The duration is rounded to whole seconds, 61.6 to 62. A number given as text or a negative
    // one counts as unknown, but the line is still accepted.
    EXPECT_EQ(parse_link_metadata(R"({"duration": 61.6})")->duration, 62U);
    EXPECT_EQ(parse_link_metadata(R"({"duration": "61"})")->duration, std::nullopt);
    EXPECT_EQ(parse_link_metadata(R"({"duration": -1})")->duration, std::nullopt);
    // An empty text, a JSON array and a bare word are not objects, so there is no metadata at all
    // instead of empty fields.
    EXPECT_FALSE(parse_link_metadata("").has_value());
    EXPECT_FALSE(parse_link_metadata("[1]").has_value());
    EXPECT_FALSE(parse_link_metadata("NA").has_value());
}

TEST(StreamCopy, OnlyWhenTheSourceAlreadyIsWhatTheFormatHolds) {
    struct Case {
        SourceAudio source;
        const char* format;
        const char* bitrate;
        bool copied;
    };
    // For MP3 the source's bitrate decides: 128 is copied for a wanted 320, since encoding again
    // adds no quality, while 320 is encoded anew for a wanted 192. 192.3 still passes as 192, and
    // an unknown rate is not copied. WAV takes the little-endian PCM codecs listed here but not
    // pcm_s16be.
    const Case cases[] = {
        {{"aac", 128}, "m4a", "192", true},
        {{"aac", 128}, "aac", "192", false},
        {{"aac", 128}, "mp3", "320", false},
        {{"vorbis", 160}, "ogg", "192", true},
        {{"opus", 160}, "ogg", "192", false},
        {{"flac", std::nullopt}, "flac", "192", true},
        {{"flac", std::nullopt}, "wav", "192", false},
        {{"mp3", 128}, "mp3", "128", true},
        {{"mp3", 128}, "mp3", "320", true},
        {{"mp3", 192.3}, "mp3", "192", true},
        {{"mp3", 320}, "mp3", "192", false},
        {{"mp3", std::nullopt}, "mp3", "320", false},
        {{"pcm_s16le", 1411}, "wav", "192", true},
        {{"pcm_s24le", 2116}, "wav", "192", true},
        {{"pcm_f32le", 2822}, "wav", "192", true},
        {{"pcm_s16be", 1411}, "wav", "192", false},
        {{"pcm_s16le", 1411}, "flac", "192", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(audio_copy_fits(c.source, c.format, c.bitrate), c.copied)
            << c.source.codec << " to " << c.format << " at " << c.bitrate;
    }
}

TEST(StreamCopy, OnlySourcesThatCouldHoldTheFormatsAudioAreDescribed) {
    // The explicit length keeps the zero bytes inside the header; without it the string would end
    // at the first of them.
    const std::string wav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
    // The literal is split after \x20 because the f of ftyp is a hexadecimal digit and would
    // otherwise be read as part of the escape.
    const std::string mp4 = std::string(
        "\0\0\0\x20"
        "ftypisom",
        12);
    const std::string mkv = "\x1a\x45\xdf\xa3 matroska";
    // An MP3 frame and an ADTS frame both start with 0xff, so the bytes after it have to tell them
    // apart: the first may be copied to mp3 and the second to m4a, not the other way round.
    const std::string mp3_frame = "\xff\xfb\x90\x64";
    const std::string adts = "\xff\xf1\x50\x80";
    // head refers to a string held elsewhere: the named ones outlive the array, and the brace
    // initialisation keeps the temporary empty string of the last case alive as long as the array.
    struct Case {
        const std::string& head;
        const char* format;
        bool described;
    };
    const std::string id3 = "ID3\x03";
    const std::string ogg = "OggS\0";
    const std::string flac = "fLaC";
    // An ID3 tag can stand before MP3 or FLAC audio, so that head alone rules out neither. A false
    // here means the format cannot match whatever the stream is, and a true only that a closer
    // look is worthwhile.
    const Case cases[] = {
        {wav, "mp3", false},       {wav, "m4a", false},  {wav, "wav", true},
        {mp4, "mp3", false},       {mp4, "m4a", true},   {mp4, "aac", false},
        {adts, "m4a", true},       {adts, "mp3", false}, {mp3_frame, "mp3", true},
        {mp3_frame, "m4a", false}, {id3, "mp3", true},   {id3, "flac", true},
        {id3, "aac", false},       {ogg, "ogg", true},   {ogg, "flac", true},
        {ogg, "mp3", false},       {flac, "flac", true}, {flac, "wav", false},
        {mkv, "m4a", true},        {mkv, "aac", false},  {std::string{}, "mp3", false},
    };
    // PrintToString escapes the bytes that would make a failure message unreadable.
    for (const auto& c : cases) {
        EXPECT_EQ(copy_may_fit(c.head, c.format), c.described)
            << testing::PrintToString(c.head) << " to " << c.format;
    }
    // Only a container that can carry a cover has one taken out for OGG.
    const std::string asf = std::string("\x30\x26\xb2\x75\x8e\x66\xcf\x11", 8);
    for (const auto* head : {&id3, &mp4, &flac, &ogg, &mkv, &asf}) {
        EXPECT_TRUE(may_hold_cover(*head)) << testing::PrintToString(*head);
    }
    for (const auto* head : {&wav, &mp3_frame, &adts}) {
        EXPECT_FALSE(may_hold_cover(*head)) << testing::PrintToString(*head);
    }
}

TEST(StreamCopy, TheSourcesAudioFromFfmpegsDescription) {
    // Two traps stand before the right line: a title that reads like an audio stream, and the
    // rates of the whole file and of the video, 300 and 200 kb/s. Only the 96 kb/s of the audio
    // stream is right.
    const std::string description =
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:a.mp4':\n"
        "  Metadata:\n    title           : Stream #9:9: Audio: fake, 1 kb/s\n"
        "  Duration: 00:00:02.00, start: 0.000000, bitrate: 300 kb/s\n"
        "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p, 320x240, "
        "200 kb/s, 25 fps\n"
        "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, stereo, fltp, "
        "96 kb/s (default)\n"
        "At least one output file must be specified\n";
    const auto audio = parse_source_audio(description);
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(audio->codec, "aac");
    EXPECT_EQ(audio->kbps, 96);

    // The sample format here has brackets and a number of its own, "(24 bit)", before the rate.
    // The rate agrees with the format: 48000 * 24 * 2 = 2,304,000 bits a second.
    const auto wav = parse_source_audio(
        "  Stream #0:0: Audio: pcm_s24le ([1][0][0][0] / 0x0001), 48000 Hz, 2 channels, s32 "
        "(24 bit), 2304 kb/s\n");
    EXPECT_EQ(wav->codec, "pcm_s24le");
    EXPECT_EQ(wav->kbps, 2304);
    // A stream line without a rate still describes the audio; only kbps stays empty.
    EXPECT_EQ(parse_source_audio("  Stream #0:0: Audio: flac, 44100 Hz, stereo, s16\n")->kbps,
              std::nullopt);
    EXPECT_FALSE(parse_source_audio("  Stream #0:0: Video: h264, 25 fps\n").has_value());
}

}  // namespace
}  // namespace harvelo
