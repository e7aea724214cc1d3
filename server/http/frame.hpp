#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "http/access.hpp"
#include "http/cors.hpp"
#include "http/request.hpp"
#include "http/router.hpp"

namespace harvelo::http {

// What the frame checks around every route.
struct FramePolicy {
    CorsPolicy cors;
    AccessPolicy access;
    // The listener's port: only Host fields naming this port on the loopback names are served.
    std::uint16_t port = 0;
};

// Whether a Host field names this service: "127.0.0.1:<port>" or "localhost:<port>" (the name
// in any case). Anything else may be a page of another site reaching the loopback address
// through DNS rebinding, where no cross-origin check applies.
bool host_allowed(std::string_view host, std::uint16_t port);

// The refusal of a header whose framing cannot be trusted, or nothing: a Transfer-Encoding other
// than exactly "chunked" (the body's end would be guessed, and a guess differing from another
// server's lets a request hide inside a body), or more than one Host field. The connection is to
// be closed after it.
std::optional<Response> framing_refusal(const bhttp::request_header<>& header);

// Whether an answer ends its connection (it says "Connection: close").
bool closes_connection(const Response& response);

// Answers one request: the Host check, then the cross-origin layer (outermost), then the access
// token, then the router. A request without the token, and a POST from a foreign origin, are
// refused before a handler reads or starts anything: another account on the machine can connect
// to the loopback port, and a page of any site can send a form or load an image from it.
boost::asio::awaitable<Response> respond(Request& request, const Router& router,
                                         const FramePolicy& policy);

}  // namespace harvelo::http
