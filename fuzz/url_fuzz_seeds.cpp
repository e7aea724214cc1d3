// Writes every input and base of the URL Standard's test data into the given folder, one file
// each, as the first corpus of the URL fuzzer.
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace {

nlohmann::json load(const std::string& file_name) {
    std::ifstream in(std::string(HARVELO_URL_TESTDATA_DIR) + "/" + file_name);
    auto data = nlohmann::json::parse(in, nullptr, false);
    return data.is_array() ? data : nlohmann::json::array();
}

std::set<std::string> seed_inputs() {
    std::set<std::string> inputs;
    for (const auto& test : load("urltestdata.json")) {
        if (!test.is_object()) continue;
        inputs.insert(test["input"].get<std::string>());
        if (test.value("base", nlohmann::json()).is_string()) inputs.insert(test["base"]);
    }
    for (const auto& test : load("toascii.json")) {
        if (test.is_object()) inputs.insert("https://" + test["input"].get<std::string>() + "/x");
    }
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: url_fuzz_seeds <corpus folder>\n";
        return 2;
    }
    auto inputs = seed_inputs();
    int index = 0;
    for (const auto& input : inputs) {
        std::ofstream(std::string(argv[1]) + "/seed-" + std::to_string(index++)) << input;
    }
    std::cout << "wrote " << inputs.size() << " seeds\n";
    return inputs.empty() ? 1 : 0;
}
