#pragma once

#include <cstdint>
#include <string_view>

#include "cors.hpp"
#include "request.hpp"
#include "router.hpp"

namespace harvelo::http {

// What the frame checks around every route.
struct FramePolicy {
    CorsPolicy cors;
    // The listener's port: only Host fields naming this port on the loopback names are served.
    std::uint16_t port = 0;
};

// Whether a Host field names this service: "127.0.0.1:<port>" or "localhost:<port>" (the name
// in any case). Anything else may be a page of another site reaching the loopback address
// through DNS rebinding, where no cross-origin check applies.
bool host_allowed(std::string_view host, std::uint16_t port);

// Answers one request: the Host check, then the cross-origin layer (outermost), then the router.
boost::asio::awaitable<Response> respond(Request& request, const Router& router,
                                         const FramePolicy& policy);

}  // namespace harvelo::http
