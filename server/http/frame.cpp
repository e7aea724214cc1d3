/*
 * Picks the answer to a request, from checks on its header through to its handler. In `respond`
 * the first check that fails supplies the answer, and only a request that passes them all reaches
 * `route`, which turns the router's match into a handler call or an error status.
 * `framing_refusal` stands apart: the connection calls it before it sets up the body. The decision
 * to close travels in the response's own Connection field, which the refusals set and
 * `closes_connection` reads back.
 */
#include "http/frame.hpp"

#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/string.hpp>
#include <exception>
#include <optional>
#include <string>

#include "base/text.hpp"

namespace harvelo::http {
namespace {

using boost::beast::iequals;

boost::asio::awaitable<Response> route(Request& request, const Router& router) {
    std::string_view path = request.header.target();
    // Without a '?' `find` gives npos and the whole target stays: "/a?b=1" and "/a" both match as
    // "/a".
    path = path.substr(0, path.find('?'));
    auto match = router.match(request.header.method(), path);
    if (auto* found = std::get_if<Router::Found>(&match)) {
        // `found` points into `match`, which must stay alive until the handler has finished.
        request.params = std::move(found->params);
        // A handler that throws still gets its request answered, and the connection goes on.
        std::optional<Response> answer;
        try {
            answer = co_await found->handler(request);
        } catch (const std::exception&) {
            answer = error_response(500, "Internal server error.");
        }
        co_return std::move(*answer);
    }
    if (auto* refused = std::get_if<Router::MethodNotAllowed>(&match)) {
        Response response = empty_response(bhttp::status::method_not_allowed);
        header_of(response).set(bhttp::field::allow, refused->allow);
        co_return response;
    }
    if (std::holds_alternative<Router::BadSegment>(match)) {
        co_return text_response(bhttp::status::bad_request,
                                "Invalid URL: a path segment is not valid UTF-8");
    }
    co_return empty_response(bhttp::status::not_found);
}

}  // namespace

std::optional<Response> framing_refusal(const bhttp::request_header<>& header) {
    std::optional<Response> refusal;
    const auto codings = header.equal_range(bhttp::field::transfer_encoding);
    const auto coding_fields = std::distance(codings.first, codings.second);
    // One field listing "gzip, chunked" fails the comparison, and two fields fail even if both say
    // "chunked".
    if (coding_fields > 1 ||
        (coding_fields == 1 && !iequals(trim(codings.first->value()), "chunked"))) {
        refusal = text_response(bhttp::status::bad_request,
                                "Bad request: the only transfer coding served is \"chunked\"");
    } else if (header.count(bhttp::field::host) > 1) {
        refusal =
            text_response(bhttp::status::bad_request, "Bad request: more than one Host field");
    }
    if (refusal) header_of(*refusal).set(bhttp::field::connection, "close");
    return refusal;
}

bool closes_connection(const Response& response) {
    return iequals(header_of(response)[bhttp::field::connection], "close");
}

bool host_allowed(std::string_view host, std::uint16_t port) {
    // With port 8080, "localhost:8080" passes; "localhost" and "localhost:08080" do not, since the
    // port is compared as text. A missing Host field reads as empty and is refused too.
    const auto colon = host.rfind(':');
    if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port)) {
        return false;
    }
    const auto name = host.substr(0, colon);
    return name == "127.0.0.1" || iequals(name, "localhost");
}

boost::asio::awaitable<Response> respond(Request& request, const Router& router,
                                         const FramePolicy& policy) {
    const auto& header = request.header;
    Response response;
    if (!host_allowed(header[bhttp::field::host], policy.port)) {
        response = error_response(403, "Host not allowed.");
    } else if (CorsPolicy::is_preflight(header)) {
        // Answered ahead of the token check, because browsers send preflights without credentials.
        co_return policy.cors.preflight(header);
    } else if (!AccessPolicy::is_public(header) && !policy.access.authorised(header)) {
        response = AccessPolicy::refusal();
    } else if (header.method() == bhttp::verb::post && !policy.cors.origin_allowed(header)) {
        response = error_response(403, "Origin not allowed.");
        // Keeps the connection from reading the refused body to its end just to reach the next
        // request.
        header_of(response).set(bhttp::field::connection, "close");
    } else if (!header.target().starts_with('/')) {
        response = text_response(bhttp::status::bad_request,
                                 "Bad request: the target must be an absolute path");
    } else {
        response = co_await route(request, router);
    }
    // Refusals pass through here as well as handlers' answers; only a preflight has returned
    // earlier.
    policy.cors.decorate(header, response);
    co_return response;
}

}  // namespace harvelo::http
