#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace harvelo::testing {

// One file of the URL Standard's conformance data; an empty array when it cannot be read, which
// the tests report as having checked nothing.
inline nlohmann::json load_url_testdata(std::string_view file_name) {
    std::ifstream in(std::string(HARVELO_URL_TESTDATA_DIR) + "/" + std::string(file_name));
    auto data = nlohmann::json::parse(in, nullptr, false);
    return data.is_array() ? data : nlohmann::json::array();
}

}  // namespace harvelo::testing
