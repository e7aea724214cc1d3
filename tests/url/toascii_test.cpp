// Every case of the URL Standard's toascii.json: the host of https://<input>/x, or failure.
#include <gtest/gtest.h>

#include "testdata.hpp"
#include "unicode_version_exceptions.hpp"
#include "url/url.hpp"

namespace harvelo {
namespace {

std::string check_case(const nlohmann::json& test) {
    auto input = test["input"].get<std::string>();
    auto url = parse_url("https://" + input + "/x");
    if (test["output"].is_null()) return url ? "parsed with host " + url_host(*url) : "";
    if (!url) return "failed to parse";
    auto want = test["output"].get<std::string>();
    return url_host(*url) == want ? "" : "got \"" + url_host(*url) + "\", want \"" + want + "\"";
}

TEST(ToAsciiTestData, EveryCaseMatchesTheStandard) {
    int passed = 0;
    for (const auto& test : testing::load_url_testdata("toascii.json")) {
        if (!test.is_object()) continue;
        auto input = test["input"].get<std::string>();
        std::string report = check_case(test);
        if (testing::is_unicode_version_exception(input)) {
            EXPECT_FALSE(report.empty())
                << "listed as a Unicode-version case but passes: " << input;
        } else if (report.empty()) {
            ++passed;
        } else {
            ADD_FAILURE() << "input: " << input << "\n" << report;
        }
    }
    EXPECT_GT(passed, 70) << "the conformance data was not read";
    ::testing::Test::RecordProperty("passed", passed);
}

}  // namespace
}  // namespace harvelo
