#include "api/url_query.hpp"

#include <optional>

#include "url/form_urlencoded.hpp"

namespace harvelo {

std::expected<std::string, http::Response> url_query(std::string_view query) {
    std::optional<std::string> url;
    for (auto& [name, value] : parse_form_urlencoded(query)) {
        if (name != "url") continue;
        if (url) {
            return std::unexpected(http::text_response(
                http::bhttp::status::bad_request, "The query gives the parameter \"url\" twice"));
        }
        url = std::move(value);
    }
    if (!url) {
        return std::unexpected(http::text_response(http::bhttp::status::bad_request,
                                                   "The query lacks the parameter \"url\""));
    }
    return std::move(*url);
}

}  // namespace harvelo
