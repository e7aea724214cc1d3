#include "url/video_id.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "url/form_urlencoded.hpp"
#include "url/url.hpp"

namespace harvelo {
namespace {

constexpr std::array<std::string_view, 4> kWatchHosts = {"youtube.com", "www.youtube.com",
                                                         "m.youtube.com", "music.youtube.com"};
constexpr std::array<std::string_view, 2> kShortLinkHosts = {"youtu.be", "www.youtu.be"};
constexpr std::array<std::string_view, 2> kEmbedOnlyHosts = {"youtube-nocookie.com",
                                                             "www.youtube-nocookie.com"};
// The paths of a watch host that name a video by their next segment.
constexpr std::array<std::string_view, 3> kVideoPathPrefixes = {"/shorts/", "/embed/", "/live/"};
constexpr std::string_view kEmbedPrefix = "/embed/";

bool contains(const auto& hosts, std::string_view host) {
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

bool is_video_id(std::string_view candidate) {
    return candidate.size() == 11 && std::all_of(candidate.begin(), candidate.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

std::string_view up_to_slash(std::string_view text) { return text.substr(0, text.find('/')); }

// The segment after `prefix` at the start of the URL's path, when the path starts with it.
std::optional<std::string> segment_after(const Url& url, std::string_view prefix) {
    const std::string path = url_pathname(url);
    if (!path.starts_with(prefix)) return std::nullopt;
    return std::string(up_to_slash(std::string_view(path).substr(prefix.size())));
}

// The first "v" pair decides, valid or not; without one only /shorts/, /embed/ or /live/
// followed by the id names a video.
std::optional<std::string> watch_candidate(const Url& url) {
    for (auto& [name, value] : parse_form_urlencoded(url.query.value_or(""))) {
        if (name == "v") return std::move(value);
    }
    for (const auto prefix : kVideoPathPrefixes) {
        if (auto candidate = segment_after(url, prefix)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> short_link_candidate(const Url& url) {
    std::string path = url_pathname(url);
    std::string_view rest = path;
    rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
    return std::string(up_to_slash(rest));
}

// What a URL parser removes from both ends of its input: C0 controls and the space.
constexpr std::string_view kTrimmed{
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15"
    "\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f ",
    33};

// Where a text starts once what a URL parser trims from its start is left out.
std::size_t text_start(std::string_view text) {
    return std::min(text.find_first_not_of(kTrimmed), text.size());
}

bool is_suspicious(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || c == '\\';
}

}  // namespace

bool is_youtube_host(std::string_view host) {
    const std::string lower = ascii_lowercase(host);
    return contains(kWatchHosts, lower) || contains(kShortLinkHosts, lower) ||
           contains(kEmbedOnlyHosts, lower);
}

bool holds_suspicious_characters(std::string_view text) {
    const auto inner = text.substr(0, text.find_last_not_of(kTrimmed) + 1);
    return std::ranges::any_of(inner.substr(text_start(inner)), is_suspicious);
}

std::optional<Url> parse_pasted_link(std::string_view text) {
    auto url = parse_url(text);
    if (url && url->host) return url;
    // Read as a browser's address bar reads it: a link without a scheme is an https one.
    auto with_scheme = parse_url("https://" + std::string{text.substr(text_start(text))});
    if (with_scheme && with_scheme->host) return with_scheme;
    return std::nullopt;
}

std::optional<std::string> extract_video_id(std::string_view link) {
    const auto url = parse_pasted_link(link);
    if (!url) return std::nullopt;
    const std::string host = ascii_lowercase(*url->host);
    std::optional<std::string> candidate;
    if (contains(kWatchHosts, host)) {
        candidate = watch_candidate(*url);
    } else if (contains(kShortLinkHosts, host)) {
        candidate = short_link_candidate(*url);
    } else if (contains(kEmbedOnlyHosts, host)) {
        candidate = segment_after(*url, kEmbedPrefix);
    }
    if (!candidate || !is_video_id(*candidate)) return std::nullopt;
    return candidate;
}

std::optional<VideoLink> video_link(std::string_view text) {
    if (holds_suspicious_characters(text)) return std::nullopt;
    const auto url = parse_pasted_link(text);
    if (!url || !url->username.empty() || !url->password.empty()) return std::nullopt;
    auto id = extract_video_id(text);
    if (!id) return std::nullopt;
    return VideoLink{*id, "https://www.youtube.com/watch?v=" + *id};
}

std::string fallback_thumbnail_url(std::string_view video_id) {
    return "https://i.ytimg.com/vi/" + std::string(video_id) + "/hqdefault.jpg";
}

}  // namespace harvelo
