/*
 * Checks how a request path is turned into one of the page's files and how the type of a file's
 * content is chosen. The lookup sees the files only through a callback that says whether a path
 * exists, so a set of strings stands for the page here. Each request in the table goes through
 * that callback and is compared by the path served and by whether a fallback had to choose it. The
 * content type needs no lookup and is checked directly from a name and some first bytes.
 */
#include "page_lookup.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace harvelo {
namespace {

// std::less<> lets contains take a string_view without making a string of it. The bytes ef bf bd
// are U+FFFD, the character that replaces invalid UTF-8.
const std::set<std::string, std::less<>> page_paths{
    "/index.html",    "/404.html",         "/about/index.html",
    "/assets/app.js", "/caf\xc3\xa9.html", "/bad\xef\xbf\xbd.txt",
};

std::optional<PageMatch> lookup(std::string_view request, const auto& paths) {
    return find_page_file(request, [&](std::string_view p) { return paths.contains(p); });
}

// `fallback` is false when the request names the file itself, and also for the root, which leads
// to /index.html.
struct LookupCase {
    std::string request;
    std::string served;
    bool fallback;
};

class PageLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(PageLookup, ServesTheFileTheFallbacksChoose) {
    const auto& c = GetParam();
    const auto match = lookup(c.request, page_paths);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->path, c.served);
    EXPECT_EQ(match->fallback, c.fallback);
}

// "/about" finds no file of that name and ends at /about/index.html, a fallback; "/404.html/" only
// loses its slash and is not one. "%FF" decodes to a byte that is not UTF-8, so "/bad%FF.txt"
// meets the name with U+FFFD. Malformed escapes such as "%zz" are no error: that request ends at
// /index.html like any unknown path. A single missing leading slash is made up for, but a doubled
// one makes the path unknown.
INSTANTIATE_TEST_SUITE_P(Requests, PageLookup,
                         testing::Values(LookupCase{"/", "/index.html", false},
                                         LookupCase{"", "/index.html", false},
                                         LookupCase{"/index.html", "/index.html", false},
                                         LookupCase{"/404", "/404.html", true},
                                         LookupCase{"/404.html/", "/404.html", false},
                                         LookupCase{"/about", "/about/index.html", true},
                                         LookupCase{"/about/", "/about/index.html", true},
                                         LookupCase{"/assets/app.js", "/assets/app.js", false},
                                         LookupCase{"/assets/%61pp.js", "/assets/app.js", false},
                                         LookupCase{"/caf%C3%A9", "/caf\xc3\xa9.html", true},
                                         LookupCase{"/caf%c3%a9.html", "/caf\xc3\xa9.html", false},
                                         LookupCase{"/%zz%4", "/index.html", true},
                                         LookupCase{"/bad%FF.txt", "/bad\xef\xbf\xbd.txt", false},
                                         LookupCase{"/nothing/here", "/index.html", true},
                                         LookupCase{"/missing.js", "/index.html", true},
                                         LookupCase{"index.html", "/index.html", false},
                                         LookupCase{"//index.html", "/index.html", true}));

// /index.html is the last resort, so without it an unknown path has no answer, while "/404" still
// finds its .html file.
TEST(PageLookupWithoutIndex, AnswersNothingWhenNoFallbackExists) {
    const std::set<std::string, std::less<>> no_index{"/404.html"};
    EXPECT_FALSE(lookup("/", no_index).has_value());
    EXPECT_FALSE(lookup("/missing", no_index).has_value());
    EXPECT_EQ(lookup("/404", no_index)->path, "/404.html");
}

// Empty content leaves the name alone to decide. Names without an extension are judged by their
// first bytes, and bytes that match nothing known give application/octet-stream.
TEST(ContentType, ComesFromTheNameThenFromTheContent) {
    EXPECT_EQ(content_type_for("/index.html", ""), "text/html");
    EXPECT_EQ(content_type_for("/assets/app.js", ""), "text/javascript");
    EXPECT_EQ(content_type_for("/assets/font.woff2", ""), "font/woff2");
    EXPECT_EQ(content_type_for("/LICENSE", "<!DOCTYPE html><p>"), "text/html");
    EXPECT_EQ(content_type_for("/blob", "\x89PNG\r\n"), "image/png");
    EXPECT_EQ(content_type_for("/blob", "\x01\x02"), "application/octet-stream");
}

}  // namespace
}  // namespace harvelo
