#include "url/form_urlencoded.hpp"

#include <gtest/gtest.h>

namespace harvelo {
namespace {

struct FormCase {
    std::string_view input;
    NameValuePairs pairs;
};

TEST(ParseFormUrlencoded, DecodesPairsInOrder) {
    const FormCase cases[] = {
        {"", {}},
        {"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
        {"&&a&=&", {{"a", ""}, {"", ""}}},
        {"a==b", {{"a", "=b"}}},
        {"a+b=c+%2B%20d", {{"a b", "c + d"}}},
        {"%76=%E2%82%AC", {{"v", "\u20ac"}}},
        {"%zz=%4", {{"%zz", "%4"}}},
        {"bad=%FF%C3", {{"bad", "\ufffd\ufffd"}}},
    };
    for (const auto& [input, pairs] : cases) {
        EXPECT_EQ(parse_form_urlencoded(input), pairs) << "input: " << input;
    }
}

TEST(SerializeFormUrlencoded, EncodesAllButTheUnreservedFew) {
    NameValuePairs pairs = {{"a b", "*-._~!"}, {"\u20ac", "&="}};
    EXPECT_EQ(serialize_form_urlencoded(pairs), "a+b=*-._%7E%21&%E2%82%AC=%26%3D");
    EXPECT_EQ(parse_form_urlencoded(serialize_form_urlencoded(pairs)), pairs);
}

}  // namespace
}  // namespace harvelo
