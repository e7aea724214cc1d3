#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "http/response.hpp"

namespace harvelo::http {

// The body of a request, read as it arrives. A handler that does not read it leaves it to the
// frame, which discards what is left before the next request on the connection.
class RequestBody {
  public:
    virtual ~RequestBody() = default;
    // Reads the next bytes into `out`: their count, 0 once the body has ended, or the error that
    // ended the connection.
    [[nodiscard]] virtual boost::asio::awaitable<
        std::expected<std::size_t, boost::system::error_code>>
    read_some(std::span<char> out) = 0;
};

// Tells a handler when its client has gone while it still works.
class ClientWatch {
  public:
    virtual ~ClientWatch() = default;
    // A token whose stop is requested once the client has closed or reset its connection (one
    // that only ends its own sending side counts as gone too). The connection is watched from
    // the first call on, so a handler asks once it has read the request's body, or at once for
    // a request without one; bytes that arrive meanwhile (a next request) end the watch.
    virtual std::stop_token client_gone() = 0;
};

struct Request {
    const bhttp::request_header<>& header;
    // The router's path parameters, percent-decoded, in the order of the pattern.
    std::vector<std::string> params;
    // The query string without the '?', still percent-encoded.
    std::string_view query;
    RequestBody& body;
    ClientWatch& watch;

    std::stop_token client_gone() { return watch.client_gone(); }
};

using Handler = std::function<boost::asio::awaitable<Response>(Request&)>;

}  // namespace harvelo::http
