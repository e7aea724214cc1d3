#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "http/response.hpp"

namespace harvelo {

struct SaveRequest {
    std::string download_id;
    // The path the user chose; empty when the file goes into the folder files are saved to.
    std::string path;
    bool to_folder = false;
};

// Reads the body of POST /save: a JSON object with the string "downloadId" and either the string
// "path" or "toFolder": true, each once (other members are ignored), sent with a JSON content
// type. A refusal is a 4xx with a short plain-text reason.
[[nodiscard]] std::expected<SaveRequest, http::Response> parse_save_request(
    std::string_view content_type, std::string_view body);

}  // namespace harvelo
