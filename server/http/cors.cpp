/*
 * Recognises preflights and writes the cross-origin fields of answers. A preflight's whole answer
 * is made here, while other answers arrive already built and only gain fields; both paths end in
 * add_common, which compares the request's origin with the allowed one byte for byte.
 */
#include "http/cors.hpp"

namespace harvelo::http {

bool CorsPolicy::is_preflight(const bhttp::request_header<>& request) {
    // OPTIONS alone is not enough: without Access-Control-Request-Method it is an ordinary
    // request.
    return request.method() == bhttp::verb::options &&
           request.find(bhttp::field::access_control_request_method) != request.end();
}

bool CorsPolicy::origin_allowed(const bhttp::request_header<>& request) const {
    const auto count = request.count(bhttp::field::origin);
    // Two Origin fields are refused even if both hold the allowed origin.
    return count == 0 || (count == 1 && request[bhttp::field::origin] == allowed_origin);
}

Response CorsPolicy::preflight(const bhttp::request_header<>& request) const {
    Response response = empty_response(bhttp::status::ok);
    auto& header = header_of(response);
    header.set(bhttp::field::access_control_allow_methods, "*");
    // The wildcard does not cover Authorization, which carries the access token: it is named.
    header.set(bhttp::field::access_control_allow_headers, "authorization, *");
    // The page polls one address per task several times a second: one preflight serves them all.
    header.set(bhttp::field::access_control_max_age, preflight_max_age);
    add_common(request, header);
    return response;
}

void CorsPolicy::decorate(const bhttp::request_header<>& request, Response& response) const {
    auto& header = header_of(response);
    header.set(bhttp::field::access_control_expose_headers, "*");
    add_common(request, header);
}

void CorsPolicy::add_common(const bhttp::request_header<>& request,
                            bhttp::header<false>& header) const {
    const auto origin = request.find(bhttp::field::origin);
    if (origin != request.end() && origin->value() == allowed_origin) {
        header.set(bhttp::field::access_control_allow_origin, allowed_origin);
    }
    // Set whether or not the origin matched, so that a cache does not reuse one origin's answer
    // for another. It replaces a Vary field already on the response.
    header.set(bhttp::field::vary,
               "origin, access-control-request-method, access-control-request-headers");
}

}  // namespace harvelo::http
