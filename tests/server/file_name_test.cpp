#include "downloads/file_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace harvelo {
namespace {

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(SafeFileName, NamesFitForEveryCommonFileSystem) {
    const std::string japanese_300 = repeated("曲", 100);  // 3 bytes a character
    const struct {
        std::string stem;
        std::optional<std::string> name;
    } cases[] = {
        {"Song", "Song.mp3"},
        // Forbidden characters.
        {"Mein Lied: Live", "Mein Lied_ Live.mp3"},
        {R"(a/b\c:d*e?f"g<h>i|j)", "a_b_c_d_e_f_g_h_i_j.mp3"},
        // Control characters (C0, DEL, C1) become spaces; runs of spaces become one.
        {"a\tb\r\n\x01"
         "c\x7f"
         "d\xc2\x85"
         "e   f",
         "a b c d e f.mp3"},
        // Dots and spaces at either end, dashes at the start.
        {"  ..hidden song. . ", "hidden song.mp3"},
        {"a.b", "a.b.mp3"},
        {"-rf song", "rf song.mp3"},
        {" -- .-x- ", "x-.mp3"},
        // Marks and controls of text direction go, wherever they are.
        {"song\u202Epm3.exe", "songpm3.exe.mp3"},
        {"a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i", "abcdefghi.mp3"},
        {"\u200E\u200F\u061C-x \u202E y", "x y.mp3"},
        // Names Windows reserves for devices, in any case, alone or before a dot.
        {"CON", "CON_.mp3"},
        {"aux ", "aux_.mp3"},
        {"Lpt9", "Lpt9_.mp3"},
        {"nul.tar", "nul_.tar.mp3"},
        {"com1 .x", "com1_ .x.mp3"},
        {"COM10", "COM10.mp3"},
        {"CONCERT", "CONCERT.mp3"},
        // Cut to 200 bytes at a character boundary, then trimmed again.
        {japanese_300, repeated("曲", 65) + ".mp3"},
        {std::string(195, 'x') + " y", std::string(195, 'x') + ".mp3"},
        // Other scripts are kept.
        {"أغنية جميلة", "أغنية جميلة.mp3"},
        {"ライブ 2024", "ライブ 2024.mp3"},
        {"🎵 Party 🎉", "🎵 Party 🎉.mp3"},
        // Invalid UTF-8 is repaired.
        {"caf\xe9 \xff\xfe", "caf\uFFFD \uFFFD\uFFFD.mp3"},
        // Nothing is left.
        {"", std::nullopt},
        {" . .. ", std::nullopt},
        {"\x01\x02", std::nullopt},
        {"--", std::nullopt},
        {"\u202E\u2066", std::nullopt},
        {R"(/\:*?"<>|)", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto name = safe_file_name(c.stem, "mp3");
        EXPECT_EQ(name, c.name) << c.stem;
        if (name) {
            EXPECT_LE(name->size(), max_file_name_bytes) << c.stem;
        }
    }
}

TEST(NameStem, DropsTheLastExtensionOnly) {
    EXPECT_EQ(name_stem("Song.flac"), "Song");
    EXPECT_EQ(name_stem("a.b.wav"), "a.b");
    EXPECT_EQ(name_stem("Song"), "Song");
    EXPECT_EQ(name_stem(".wav"), ".wav");
    EXPECT_EQ(name_stem(""), "");
}

}  // namespace
}  // namespace harvelo
