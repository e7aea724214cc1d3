#pragma once

#include <string>
#include <string_view>

#include "http/response.hpp"

namespace harvelo::http {

// Cross-origin policy: one allowed origin; every method and request header allowed, every
// response header exposed, no credentials; preflights cached for ten minutes (the most WebKit
// keeps them). Other origins get no allow-origin field, so their pages can neither read answers
// nor pass a preflight.
inline constexpr std::string_view preflight_max_age = "600";

struct CorsPolicy {
    std::string allowed_origin;

    static bool is_preflight(const bhttp::request_header<>& request);
    // Whether the request may come from where it says: it names no origin (not a browser's
    // cross-origin request) or exactly the allowed one, in one Origin field.
    bool origin_allowed(const bhttp::request_header<>& request) const;
    // 200 with an empty body.
    Response preflight(const bhttp::request_header<>& request) const;
    // Adds the fields of an answer that is not a preflight.
    void decorate(const bhttp::request_header<>& request, Response& response) const;

  private:
    void add_common(const bhttp::request_header<>& request, bhttp::header<false>& header) const;
};

}  // namespace harvelo::http
