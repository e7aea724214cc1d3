/*
 * Requests are put together as plain text and sent over a new blocking connection for each call,
 * which also lets a test send malformed ones. `request` adds the token where needed and hands over
 * to `anonymous_request`, which writes the header lines and passes the text to `send_raw`, where
 * Beast parses the answer.
 */
#include "http_client.hpp"

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cctype>

namespace harvelo::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;

HttpReply send_raw(std::uint16_t port, const std::string& raw, bool head) {
    asio::io_context context;
    asio::ip::tcp::socket socket{context};
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(socket, asio::buffer(raw));

    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Beast's default limit would turn a large answer into a read error.
    parser.body_limit(boost::none);
    // An answer to HEAD may announce a Content-Length without sending a body, and the parser would
    // wait for those bytes.
    parser.skip(head);
    boost::system::error_code ec;
    http::read(socket, buffer, parser, ec);
    HttpReply reply;
    // An error midway through the body counts too: what had arrived is dropped and the status
    // stays 0.
    if (ec) return reply;
    const auto& message = parser.get();
    reply.status = message.result_int();
    for (const auto& field : message) {
        std::string name{field.name_string()};
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        // A field that comes more than once is joined in order: values "a" and "b" give "a, b".
        auto& value = reply.fields[name];
        if (!value.empty()) value += ", ";
        value += field.value();
    }
    reply.body = message.body();
    return reply;
}

namespace {

// The comparison is case-sensitive, so a caller that replaces a default field must spell its name
// as it is here.
bool has_field(const Fields& fields, std::string_view name) {
    return std::any_of(fields.begin(), fields.end(),
                       [name](const auto& field) { return field.first == name; });
}

}  // namespace

HttpReply request(std::uint16_t port, const std::string& method, const std::string& target,
                  const Fields& fields, const std::string& body) {
    Fields with_token = fields;
    if (!has_field(fields, "Authorization")) {
        with_token.emplace_back("Authorization", "Bearer " + std::string{test_token});
    }
    return anonymous_request(port, method, target, with_token, body);
}

HttpReply anonymous_request(std::uint16_t port, const std::string& method,
                            const std::string& target, const Fields& fields,
                            const std::string& body) {
    std::string raw = method + " " + target + " HTTP/1.1\r\n";
    if (!has_field(fields, "Host")) raw += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [name, value] : fields) raw += name + ": " + value + "\r\n";
    if (!body.empty()) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "Connection: close\r\n\r\n" + body;
    return send_raw(port, raw, method == "HEAD");
}

}  // namespace harvelo::testing
