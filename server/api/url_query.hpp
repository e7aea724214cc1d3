#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "http/response.hpp"

namespace harvelo {

// The one parameter `name` of a query string, form-decoded; other parameters are ignored. A query
// without it, or with it more than once, is refused with a plain-text 400.
[[nodiscard]] std::expected<std::string, http::Response> query_parameter(std::string_view query,
                                                                         std::string_view name);

// The one "url" parameter of a query string, as above.
[[nodiscard]] inline std::expected<std::string, http::Response> url_query(std::string_view query) {
    return query_parameter(query, "url");
}

}  // namespace harvelo
