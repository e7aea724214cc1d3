/*
 * Turns the body of a save into a SaveRequest, or into the answer that refuses it. The checks go
 * from the outside in: content type, JSON syntax, top-level object, repeated members, then the
 * members themselves. A request that passes names a download and exactly one target, either a path
 * or the folder.
 */
#include "api/save_request.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "api/request_body.hpp"

namespace harvelo {
namespace {

using http::bhttp::status;

[[nodiscard]] std::expected<SaveRequest, http::Response> refuse(status code,
                                                                std::string_view reason) {
    return std::unexpected(http::text_response(code, std::string{reason}));
}

}  // namespace

std::expected<SaveRequest, http::Response> parse_save_request(std::string_view content_type,
                                                              std::string_view body) {
    if (!is_json_content_type(content_type)) {
        return refuse(status::unsupported_media_type,
                      "Expected a request with Content-Type: application/json");
    }
    // Members of the top-level object named twice make the request ambiguous.
    std::array<int, 3> seen{};
    // Only noted during the parse and judged after it, so that a syntax error or a body that is no
    // object is reported first.
    bool repeated = false;
    const auto count_members = [&](int depth, nlohmann::json::parse_event_t event,
                                   nlohmann::json& value) {
        // The parsed object holds one value for each name, so a repeat can be seen only while
        // parsing. Depth 1 is a key of the top-level object; a "path" inside a nested object is
        // not counted.
        if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
            if (value == "downloadId") repeated |= ++seen[0] > 1;
            if (value == "path") repeated |= ++seen[1] > 1;
            if (value == "toFolder") repeated |= ++seen[2] > 1;
        }
        // Returning false would drop the key from the result.
        return true;
    };
    // The last argument turns exceptions off: broken JSON gives a discarded value, which the next
    // line tests.
    const auto json = nlohmann::json::parse(body, count_members, false);
    if (json.is_discarded()) return refuse(status::bad_request, "The body is not valid JSON");
    if (!json.is_object()) return refuse(status::unprocessable_entity, "Expected a JSON object");
    if (repeated) return refuse(status::unprocessable_entity, "A member is given twice");
    SaveRequest request;
    const auto to_folder = json.find("toFolder");
    // Compared with true itself, so `"toFolder": false` is refused and not read as an absent
    // member.
    if (to_folder != json.end() && *to_folder != true) {
        return refuse(status::unprocessable_entity, "The member toFolder must be true");
    }
    request.to_folder = to_folder != json.end();
    if (request.to_folder && json.contains("path")) {
        return refuse(status::unprocessable_entity, "Give either path or toFolder, not both");
    }
    for (auto [key, target] :
         {std::pair{"downloadId", &request.download_id}, std::pair{"path", &request.path}}) {
        const auto member = json.find(key);
        // Just the path may be missing, and just with toFolder; `request.path` then stays empty.
        // The download id is required either way.
        if (member == json.end() && target == &request.path && request.to_folder) continue;
        if (member == json.end()) {
            return refuse(status::unprocessable_entity, std::string{"Missing member "} + key);
        }
        if (!member->is_string()) {
            return refuse(status::unprocessable_entity,
                          std::string{"The member "} + key + " must be a string");
        }
        *target = member->get<std::string>();
    }
    // A NUL would silently cut the path short where the system reads it.
    if (request.path.find('\0') != std::string::npos) {
        return refuse(status::unprocessable_entity, "The member path must not contain NUL");
    }
    return request;
}

}  // namespace harvelo
