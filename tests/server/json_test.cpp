/*
 * Pins the exact text of the JSON that the service writes, both straight from `dump_json` and as
 * the body of an error response.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include "http/response.hpp"

namespace harvelo {
namespace {

TEST(Json, CompactSortedAndEscapedOnlyWhereNeeded) {
    // Keys sort by byte value at every depth, so "B" comes before "a", and a null member is kept.
    const nlohmann::json value{{"b", 1}, {"a", nullptr}, {"B", "x"}, {"aa", {{"z", 1}, {"y", 2}}}};
    EXPECT_EQ(dump_json(value), R"({"B":"x","a":null,"aa":{"y":2,"z":1},"b":1})");

    struct Case {
        std::string text;
        std::string written;
    };
    // Text beyond ASCII stays as UTF-8. An invalid byte becomes U+FFFD, where nlohmann's `dump`
    // would throw by default.
    const Case cases[] = {
        {"quote \" and backslash \\", R"("quote \" and backslash \\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string{"\x00\x01\x1f\x0b", 4}, R"("\u0000\u0001\u001f\u000b")"},
        {"\x7f slash / ", "\"\x7f slash / \""},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5",
         "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5\""},
        {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dump_json(c.text), c.written);
    }
}

TEST(Json, ErrorResponseCarriesTheMessageAsDetail) {
    auto response = http::error_response(500, "Failed to save file: \"x\\y\"");
    // `std::get` throws if the response holds another alternative, which fails the test.
    auto& text = std::get<http::StringResponse>(response);
    EXPECT_EQ(text.result_int(), 500u);
    EXPECT_EQ(text.body(), R"({"detail":"Failed to save file: \"x\\y\""})");
    EXPECT_EQ(text[http::bhttp::field::content_type], "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace harvelo
