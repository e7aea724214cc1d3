#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"

namespace harvelo {

// Reads the whole body of a request that carries a few fields, up to `max_bytes`: the text, or
// the answer for a body that ended early (400) or grew past the limit (413).
boost::asio::awaitable<std::expected<std::string, http::Response>> read_small_body(
    http::RequestBody& body, std::size_t max_bytes);

// Whether a Content-Type names JSON: application/json or application/<anything>+json.
bool is_json_content_type(std::string_view content_type);

}  // namespace harvelo
