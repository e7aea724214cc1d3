// Every case of the URL Standard's urltestdata.json: the parse result or failure, each
// component as the URL API shows it, and the href reading back to the same URL.
#include <gtest/gtest.h>

#include <map>

#include "testdata.hpp"
#include "unicode_version_exceptions.hpp"
#include "url/form_urlencoded.hpp"
#include "url/url.hpp"

namespace harvelo {
namespace {

using Components = std::map<std::string, std::string>;

Components components_of(const Url& url) {
    return {
        {"href", serialize_url(url)},
        {"origin", url_origin(url)},
        {"protocol", url_protocol(url)},
        {"username", url.username},
        {"password", url.password},
        {"host", url_host(url)},
        {"hostname", url_hostname(url)},
        {"port", url_port(url)},
        {"pathname", url_pathname(url)},
        {"search", url_search(url)},
        {"searchParams", serialize_form_urlencoded(parse_form_urlencoded(url.query.value_or("")))},
        {"hash", url_hash(url)},
    };
}

// The mismatching components of one case, as "name: got ..., want ..." lines.
std::string mismatches(const nlohmann::json& expected, const Url& url) {
    std::string report;
    for (const auto& [name, actual] : components_of(url)) {
        if (!expected.contains(name)) continue;
        auto want = expected[name].get<std::string>();
        if (want != actual) report += name + ": got \"" + actual + "\", want \"" + want + "\"\n";
    }
    return report;
}

// What went wrong with one case, or an empty text when it passed.
std::string check_case(const nlohmann::json& test) {
    std::optional<Url> base;
    auto base_text = test.value("base", nlohmann::json());
    if (base_text.is_string()) {
        base = parse_url(base_text.get<std::string>());
        if (!base) return test.value("failure", false) ? "" : "base does not parse\n";
    }
    auto url = parse_url(test["input"].get<std::string>(), base ? &*base : nullptr);
    if (test.value("failure", false)) return url ? "parsed as " + serialize_url(*url) + "\n" : "";
    if (!url) return "failed to parse\n";
    std::string report = mismatches(test, *url);
    if (parse_url(serialize_url(*url)) != url) report += "href does not read back the same\n";
    return report;
}

TEST(UrlTestData, EveryCaseMatchesTheStandard) {
    int passed = 0;
    for (const auto& test : testing::load_url_testdata("urltestdata.json")) {
        if (!test.is_object()) continue;
        auto input = test["input"].get<std::string>();
        std::string report = check_case(test);
        if (testing::is_unicode_version_exception(input)) {
            EXPECT_FALSE(report.empty())
                << "listed as a Unicode-version case but passes: " << input;
        } else if (report.empty()) {
            ++passed;
        } else {
            ADD_FAILURE() << "input: " << input
                          << "\nbase: " << test.value("base", nlohmann::json()).dump() << "\n"
                          << report;
        }
    }
    EXPECT_GT(passed, 800) << "the conformance data was not read";
    ::testing::Test::RecordProperty("passed", passed);
}

}  // namespace
}  // namespace harvelo
