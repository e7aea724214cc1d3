// Input bytes that are not valid UTF-8: URLs that hold them, and the repair of such text.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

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

}  // namespace
}  // namespace harvelo
