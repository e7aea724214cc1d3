/*
 * Collects a small request body in memory and recognises JSON content types.
 */
#include "api/request_body.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace harvelo {

boost::asio::awaitable<std::expected<std::string, http::Response>> read_small_body(
    http::RequestBody& body, std::size_t max_bytes) {
    using http::bhttp::status;
    std::string text;
    std::array<char, 16 * 1024> chunk;
    while (true) {
        auto got = co_await body.read_some(chunk);
        if (!got) {
            co_return std::unexpected(
                http::text_response(status::bad_request, "The request body ended early"));
        }
        // A read of zero bytes is the body's end, so an empty body gives an empty text and no
        // error.
        if (*got == 0) co_return text;
        // Checked before appending, so `text` never outgrows the limit. With a limit of 10, 8
        // bytes held and 2 read pass; 3 read are refused.
        if (text.size() + *got > max_bytes) {
            co_return std::unexpected(
                http::text_response(status::payload_too_large, "The request body is too large"));
        }
        text.append(chunk.data(), *got);
    }
}

bool is_json_content_type(std::string_view content_type) {
    // Parameters are cut off first: "Application/JSON; charset=utf-8" becomes "application/json".
    // Without a semicolon the whole value is kept.
    auto type = ascii_lowercase(content_type.substr(0, content_type.find(';')));
    std::erase_if(type, [](char c) { return c == ' ' || c == '\t'; });
    return type == "application/json" ||
           (type.starts_with("application/") && type.ends_with("+json"));
}

}  // namespace harvelo
