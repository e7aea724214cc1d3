// Input bytes that are not valid UTF-8, which the conformance data (JSON text) cannot carry.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "url/url.hpp"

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
