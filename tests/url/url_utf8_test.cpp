// Input bytes that are not valid UTF-8: URLs that hold them, the repair of such text, and
// percent-decoding that must give UTF-8.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "url/percent_encoding.hpp"
#include "url/url.hpp"
#include "url/utf8.hpp"

namespace harvelo {
namespace {

struct BytesCase {
    std::string_view input;
    std::optional<std::string_view> href;  // none: the input is not a URL
};

TEST(ParseUrl, ReadsInvalidUtf8AsReplacementCharacters) {
    const BytesCase cases[] = {
        {"http://a/\xF0\x9F\x98\x80", "http://a/%F0%9F%98%80"},
        {"http://a/\xFF", "http://a/%EF%BF%BD"},
        {"http://a/?\xC3", "http://a/?%EF%BF%BD"},
        {"http://a/#\xE0\x80\xAF", "http://a/#%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        {"http://a/\xED\xA0\x80x", "http://a/%EF%BF%BD%EF%BF%BD%EF%BF%BDx"},
        {"sc:\xF4\x90\x80\x80", "sc:%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        {"http://\xFF/", std::nullopt},
        {"http://%FF/", std::nullopt},
    };
    for (const auto& [input, href] : cases) {
        auto url = parse_url(input);
        EXPECT_EQ(url ? std::optional(serialize_url(*url)) : std::nullopt, href)
            << "input: " << input;
    }
}

}  // namespace
}  // namespace harvelo

namespace harvelo {
namespace {

TEST(Utf8, ValidityAndRepair) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string repaired;
    };
    const Case cases[] = {
        {"plain", true, "plain"},
        {"caf\xc3\xa9 \xf0\x9f\x8e\xb5 \xef\xbf\xbd", true,
         "caf\xc3\xa9 \xf0\x9f\x8e\xb5 \xef\xbf\xbd"},
        {"\xff", false, "\xef\xbf\xbd"},
        {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
        {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
        {"\xf4\x90\x80\x80", false,
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
        {"\xe6\x97", false, "\xef\xbf\xbd"},                   // cut short
        {"a\xe6\x97z", false, "a\xef\xbf\xbdz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired) << c.bytes;
    }
}

TEST(PercentDecodeUtf8, DecodesOnceAndRefusesBytesThatAreNotUtf8) {
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"plain", "plain"},
        {"caf%C3%a9", "caf\xc3\xa9"},
        {"%2541", "%41"},      // decoded once only
        {"%zz%4%", "%zz%4%"},  // a '%' without two hex digits stays
        {"%41%4", "A%4"},
        {"%F0%9F%8E%B5", "\xf0\x9f\x8e\xb5"},
        {"%FF", std::nullopt},
        {"%C0%AF", std::nullopt},     // overlong
        {"%ED%A0%80", std::nullopt},  // surrogate
        {"%E6%97", std::nullopt},     // cut short
        {"\xff", std::nullopt},       // raw bytes are checked too
    };
    for (const auto& [text, decoded] : cases) {
        EXPECT_EQ(percent_decode_utf8(text), decoded) << text;
    }
}

}  // namespace
}  // namespace harvelo
