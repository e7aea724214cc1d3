#include "page_lookup.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace harvelo {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One step of a UTF-8 decoder: how many bytes at the start of `s` form one valid sequence, or,
// when they do not, the maximal subpart that could have begun one (at least one byte).
struct Utf8Step {
    std::size_t length;
    bool valid;
};

Utf8Step next_utf8_step(std::string_view s) {
    const auto lead = static_cast<unsigned char>(s[0]);
    if (lead < 0x80) return {1, true};
    std::size_t needed = 0;
    // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        needed = 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        needed = 2;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        needed = 3;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return {1, false};
    }
    std::size_t length = 1;
    while (length <= needed && length < s.size()) {
        const auto byte = static_cast<unsigned char>(s[length]);
        if (byte < low || byte > high) break;
        low = 0x80;
        high = 0xbf;
        ++length;
    }
    return {length, length == needed + 1};
}

// "/" followed by path and suffix. (Built by appending: GCC 12 warns falsely on "/" + string.)
std::string rooted(std::string_view path, std::string_view suffix = {}) {
    std::string out(1, '/');
    out += path;
    out += suffix;
    return out;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto [length, valid] = next_utf8_step(bytes);
        out += valid ? bytes.substr(0, length) : "\xef\xbf\xbd";
        bytes.remove_prefix(length);
    }
    return out;
}

std::optional<PageMatch> find_page_file(std::string_view request_path,
                                        const std::function<bool(std::string_view)>& exists) {
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = to_valid_utf8(percent_decode(request_path));
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }
    if (auto exact = rooted(path); exists(exact)) return PageMatch{std::move(exact), false};
    for (const auto suffix : {".html", "/index.html"}) {
        if (auto candidate = rooted(path, suffix); exists(candidate)) {
            return PageMatch{std::move(candidate), true};
        }
    }
    if (exists("/index.html")) return PageMatch{"/index.html", true};
    return std::nullopt;
}

std::string_view content_type_for(std::string_view path, std::string_view content) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> by_extension{{
        {".html", "text/html"},        {".htm", "text/html"},     {".js", "text/javascript"},
        {".mjs", "text/javascript"},   {".css", "text/css"},      {".json", "application/json"},
        {".map", "application/json"},  {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},   {".gif", "image/gif"},
        {".webp", "image/webp"},       {".ico", "image/x-icon"},  {".woff2", "font/woff2"},
        {".woff", "font/woff"},        {".ttf", "font/ttf"},      {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    }};
    for (const auto& [extension, type] : by_extension) {
        if (path.ends_with(extension)) return type;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> by_magic{
        {{"\x89PNG", "image/png"}, {"\xff\xd8\xff", "image/jpeg"}, {"GIF8", "image/gif"}}};
    for (const auto& [magic, type] : by_magic) {
        if (content.starts_with(magic)) return type;
    }
    // Markup is recognised whatever the case of its first tag.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> by_markup{
        {{"<!doctype html", "text/html"}, {"<html", "text/html"}, {"<svg", "image/svg+xml"}}};
    std::string head(content.substr(0, 16));
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [start, type] : by_markup) {
        if (head.starts_with(start)) return type;
    }
    return "application/octet-stream";
}

}  // namespace harvelo
