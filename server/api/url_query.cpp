#include "api/url_query.hpp"

#include <optional>

#include "url/form_urlencoded.hpp"

namespace harvelo {

std::expected<std::string, http::Response> query_parameter(std::string_view query,
                                                           std::string_view name) {
    std::optional<std::string> found;
    // "The query lacks the parameter \"url\"": built by appending, which GCC 12 does not
    // mistake for an overlapping copy.
    const auto refusal = [name](std::string_view lead, std::string_view tail) {
        std::string text{lead};
        text.append(" \"").append(name).append("\"").append(tail);
        return std::unexpected(http::text_response(http::bhttp::status::bad_request, text));
    };
    for (auto& [key, value] : parse_form_urlencoded(query)) {
        if (key != name) continue;
        if (found) return refusal("The query gives the parameter", " twice");
        found = std::move(value);
    }
    if (!found) return refusal("The query lacks the parameter", "");
    return std::move(*found);
}

}  // namespace harvelo
