#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/request.hpp"

namespace harvelo::http {

// Routes by method and path. Patterns are absolute paths whose segments are literal text or
// "{name}", which matches exactly one non-empty segment and hands it to the handler
// percent-decoded. A GET route also answers HEAD.
class Router {
  public:
    struct Found {
        const Handler& handler;
        std::vector<std::string> params;
    };
    struct NotFound {};
    struct MethodNotAllowed {
        std::string allow;  // the value of the Allow field
    };
    struct BadSegment {};  // a parameter that does not decode to UTF-8 text
    using Match = std::variant<Found, NotFound, MethodNotAllowed, BadSegment>;

    void add(bhttp::verb method, std::string_view pattern, Handler handler);
    Match match(bhttp::verb method, std::string_view path) const;

  private:
    struct Route {
        bhttp::verb method;
        std::vector<std::string> segments;
        Handler handler;
    };
    std::vector<Route> routes_;
};

}  // namespace harvelo::http
