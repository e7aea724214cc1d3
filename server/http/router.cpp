/*
 * Splits patterns and request paths into segments and compares them route by route, in the order
 * the routes were added. The first route that fits both path and method wins; those that fit only
 * the path gather the Allow value, used when no later route takes the method.
 */
#include "http/router.hpp"

#include "url/percent_encoding.hpp"

namespace harvelo::http {
namespace {

// Keeps empty segments: "/a/" gives "a" and "", so it differs from "/a", and "/" gives one empty
// segment.
std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> segments;
    if (path.starts_with('/')) path.remove_prefix(1);
    while (true) {
        const auto slash = path.find('/');
        segments.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

bool is_param(std::string_view segment) {
    return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

bool path_matches(const std::vector<std::string>& pattern, const std::vector<std::string>& path) {
    if (pattern.size() != path.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (is_param(pattern[i]) ? path[i].empty() : pattern[i] != path[i]) return false;
    }
    return true;
}

bool method_accepts(bhttp::verb route, bhttp::verb request) {
    return route == request || (route == bhttp::verb::get && request == bhttp::verb::head);
}

std::string allow_value(bhttp::verb method) {
    if (method == bhttp::verb::get) return "GET,HEAD";
    return std::string{bhttp::to_string(method)};
}

}  // namespace

void Router::add(bhttp::verb method, std::string_view pattern, Handler handler) {
    routes_.push_back({method, split_path(pattern), std::move(handler)});
}

Router::Match Router::match(bhttp::verb method, std::string_view path) const {
    const auto segments = split_path(path);
    std::string allow;
    for (const auto& route : routes_) {
        if (!path_matches(route.segments, segments)) continue;
        if (!method_accepts(route.method, method)) {
            // For a DELETE, a GET and a POST route on the path give "GET,HEAD,POST".
            if (!allow.empty()) allow += ',';
            allow += allow_value(route.method);
            continue;
        }
        std::vector<std::string> params;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (!is_param(route.segments[i])) continue;
            // Decoded only after the split, so an encoded slash cannot add a segment. A failure
            // ends the search without trying later routes.
            auto decoded = percent_decode_utf8(segments[i]);
            if (!decoded) return BadSegment{};
            params.push_back(std::move(*decoded));
        }
        // Holds a reference into routes_, so a match must not be used after a later `add`, which
        // may reallocate the vector.
        return Found{route.handler, std::move(params)};
    }
    if (!allow.empty()) return MethodNotAllowed{std::move(allow)};
    return NotFound{};
}

}  // namespace harvelo::http
