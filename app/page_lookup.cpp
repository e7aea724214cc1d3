/*
 * Maps a request path to an embedded file and names the content type of a file. The lookup turns
 * the request into a rooted path and asks the exists callback about one candidate after another,
 * stopping at the first hit. The type comes from the extension if it is listed, else from the
 * content's first bytes.
 */
#include "page_lookup.hpp"

#include <array>
#include <utility>

#include "base/text.hpp"
#include "url/percent_encoding.hpp"
#include "url/utf8.hpp"

namespace harvelo {
namespace {

// "/" followed by path and suffix. (Built by appending: GCC 12 warns falsely on "/" + string.)
std::string rooted(std::string_view path, std::string_view suffix = {}) {
    std::string out(1, '/');
    out += path;
    out += suffix;
    return out;
}

}  // namespace

std::optional<PageMatch> find_page_file(std::string_view request_path,
                                        const std::function<bool(std::string_view)>& exists) {
    // The slash goes before decoding, so an encoded one at the end ("%2F") stays in the path.
    // "/docs/" is tried as "/docs", "/docs.html", "/docs/index.html" and then "/index.html".
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = to_valid_utf8(percent_decode(request_path));
    if (path.empty()) {
        // A request for "/" ends up here and matches exactly, so its fallback flag is false.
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
    // An unknown path still gets the index page, marked as a fallback so the caller can tell it
    // from a direct hit.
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
        // The comparison is case-sensitive: "/LOGO.PNG" matches no entry and is judged by its
        // content.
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
    // Sixteen bytes cover the longest marker, "<!doctype html" with 14, so a large file is not
    // lowercased whole. Shorter or empty content is fine, since substr stops at the end.
    const auto head = ascii_lowercase(content.substr(0, 16));
    for (const auto& [start, type] : by_markup) {
        if (head.starts_with(start)) return type;
    }
    return "application/octet-stream";
}

}  // namespace harvelo
