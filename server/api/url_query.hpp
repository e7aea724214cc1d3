#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "http/response.hpp"

namespace harvelo {

// The one "url" parameter of a query string, form-decoded; other parameters are ignored. A query
// without "url", or with it more than once, is refused with a plain-text 400.
[[nodiscard]] std::expected<std::string, http::Response> url_query(std::string_view query);

}  // namespace harvelo
