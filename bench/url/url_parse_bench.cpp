// Parse throughput of the URL parser on the hrefs of the URL Standard's test data.
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace {

std::vector<std::string> testdata_hrefs() {
    std::ifstream in(std::string(HARVELO_URL_TESTDATA_DIR) + "/urltestdata.json");
    auto data = nlohmann::json::parse(in, nullptr, false);
    std::vector<std::string> hrefs;
    if (!data.is_array()) return hrefs;
    for (const auto& test : data) {
        if (test.is_object() && test.contains("href")) hrefs.push_back(test["href"]);
    }
    return hrefs;
}

void parse_testdata_hrefs(benchmark::State& state) {
    const auto hrefs = testdata_hrefs();
    if (hrefs.empty()) {
        state.SkipWithError("cannot read urltestdata.json");
        return;
    }
    std::size_t bytes = 0;
    for (const auto& href : hrefs) bytes += href.size();
    for (auto _ : state) {
        for (const auto& href : hrefs) benchmark::DoNotOptimize(harvelo::parse_url(href));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(hrefs.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["hrefs"] = static_cast<double>(hrefs.size());
}

}  // namespace

BENCHMARK(parse_testdata_hrefs);
BENCHMARK_MAIN();
