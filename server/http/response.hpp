#pragma once

#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace harvelo::http {

namespace bhttp = boost::beast::http;

using StringResponse = bhttp::response<bhttp::string_body>;
using FileResponse = bhttp::response<bhttp::file_body>;
// A response is text held in memory, or a file streamed from disk.
using Response = std::variant<StringResponse, FileResponse>;

// The content type of every text answer of the service, JSON included.
inline constexpr std::string_view text_content_type = "text/plain; charset=utf-8";

// `value` as compact JSON text.
Response json_response(bhttp::status status, const nlohmann::json& value);
// The JSON error body {"detail": message}.
Response error_response(std::uint16_t status, std::string_view message);
// A short plain-text reason, for requests the frame itself refuses.
Response text_response(bhttp::status status, std::string text);
Response empty_response(bhttp::status status);

bhttp::header<false>& header_of(Response& response);
const bhttp::header<false>& header_of(const Response& response);

}  // namespace harvelo::http
