// Feeds arbitrary bytes to the URL parser, alone and against bases of each kind, and to the
// readers built on it. Besides crashes and sanitizer reports it catches a href that does not
// parse back to the URL it came from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "url/form_urlencoded.hpp"
#include "url/url.hpp"
#include "url/video_id.hpp"

namespace {

const harvelo::Url* base_url(std::string_view text) {
    static const auto special = harvelo::parse_url("https://user:pass@example.org:8080/a/b?q#f");
    static const auto file = harvelo::parse_url("file:///C:/dir/file");
    static const auto non_special = harvelo::parse_url("sc://host/a/b?q");
    static const auto opaque = harvelo::parse_url("mailto:someone@example.org");
    if (text.starts_with("https")) return &*special;
    if (text.starts_with("file")) return &*file;
    if (text.starts_with("sc")) return &*non_special;
    return &*opaque;
}

void check_round_trip(const harvelo::Url& url) {
    std::string href = harvelo::serialize_url(url);
    if (harvelo::parse_url(href) != url) {
        std::fprintf(stderr, "href does not parse back to the same URL: %s\n", href.c_str());
        std::abort();
    }
    (void)harvelo::url_origin(url);
    (void)harvelo::parse_form_urlencoded(url.query.value_or(""));
}

void parse_and_check(std::string_view input, const harvelo::Url* base) {
    if (auto url = harvelo::parse_url(input, base)) check_round_trip(*url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    parse_and_check(input, nullptr);
    for (std::string_view base : {"https", "file", "sc", "mailto"}) {
        parse_and_check(input, base_url(base));
    }
    (void)harvelo::extract_video_id(input);
    return 0;
}
