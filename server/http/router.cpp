#include "http/router.hpp"

#include <optional>

#include "url/utf8.hpp"

namespace harvelo::http {
namespace {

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

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> percent_decode_utf8(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    if (!is_valid_utf8(decoded)) return std::nullopt;
    return decoded;
}

void Router::add(bhttp::verb method, std::string_view pattern, Handler handler) {
    routes_.push_back({method, split_path(pattern), std::move(handler)});
}

Router::Match Router::match(bhttp::verb method, std::string_view path) const {
    const auto segments = split_path(path);
    std::string allow;
    for (const auto& route : routes_) {
        if (!path_matches(route.segments, segments)) continue;
        if (!method_accepts(route.method, method)) {
            if (!allow.empty()) allow += ',';
            allow += allow_value(route.method);
            continue;
        }
        std::vector<std::string> params;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (!is_param(route.segments[i])) continue;
            auto decoded = percent_decode_utf8(segments[i]);
            if (!decoded) return BadSegment{};
            params.push_back(std::move(*decoded));
        }
        return Found{route.handler, std::move(params)};
    }
    if (!allow.empty()) return MethodNotAllowed{std::move(allow)};
    return NotFound{};
}

}  // namespace harvelo::http
