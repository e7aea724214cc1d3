/*
 * Builds the responses held in memory and reaches the header of either kind of response. Errors
 * pass through the JSON builder and JSON through the text builder, so they share one content type
 * and one way of setting the length.
 */
#include "http/response.hpp"

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace harvelo::http {

Response text_response(bhttp::status status, std::string text) {
    StringResponse response{status, 11};
    response.set(bhttp::field::content_type, text_content_type);
    response.body() = std::move(text);
    // Must follow the body, since Content-Length is taken from its size at this moment.
    response.prepare_payload();
    return response;
}

Response json_response(bhttp::status status, const nlohmann::json& value) {
    return text_response(status, dump_json(value));
}

Response error_response(std::uint16_t status, std::string_view message) {
    return json_response(static_cast<bhttp::status>(status), {{"detail", message}});
}

Response empty_response(bhttp::status status) {
    StringResponse response{status, 11};
    response.prepare_payload();
    return response;
}

bhttp::header<false>& header_of(Response& response) {
    // Both message types derive from this header, so one return type serves either.
    return std::visit([](auto& message) -> bhttp::header<false>& { return message.base(); },
                      response);
}

const bhttp::header<false>& header_of(const Response& response) {
    return std::visit(
        [](const auto& message) -> const bhttp::header<false>& { return message.base(); },
        response);
}

}  // namespace harvelo::http
