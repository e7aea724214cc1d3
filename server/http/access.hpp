#pragma once

#include <string>
#include <string_view>

#include "http/response.hpp"

namespace harvelo::http {

// Who may use the service: whoever shows the access token made when the service started. Any
// account on the machine, and any web page through the user's browser, can reach the loopback
// port; only the program's own page is given the token.
struct AccessPolicy {
    std::string token;

    // Whether the request may be served without the token: GET or HEAD /health.
    static bool is_public(const bhttp::request_header<>& request);
    // Whether the request shows the token: in one "Authorization: Bearer <token>" field, or, for
    // GET or HEAD /download/{id} (which a browser opens as a link), in the query parameter
    // "token". Compared in constant time.
    bool authorised(const bhttp::request_header<>& request) const;
    // 401 {"detail":"Not authorised."}, closing the connection so that no body is read.
    static Response refusal();
};

// Whether two texts are equal, in a time that depends on their lengths only.
bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace harvelo::http
