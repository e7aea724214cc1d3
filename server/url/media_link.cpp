#include "url/media_link.hpp"

#include "url/url.hpp"
#include "url/video_id.hpp"

namespace harvelo {
namespace {

std::string site_of(const std::string& host) {
    return host.starts_with("www.") ? host.substr(4) : host;
}

// A link to any site but YouTube's video hosts: an http or https URL, read as it is typed.
std::expected<MediaLink, LinkRefusal> other_site_link(std::string_view text) {
    const auto url = parse_url(text);
    if (!url) return std::unexpected(LinkRefusal::not_a_link);
    if (url->scheme != "http" && url->scheme != "https") {
        return std::unexpected(LinkRefusal::other_scheme);
    }
    if (!url->username.empty() || !url->password.empty()) {
        return std::unexpected(LinkRefusal::user_info);
    }
    if (holds_suspicious_characters(text) || !url->host || url->host->empty()) {
        return std::unexpected(LinkRefusal::not_a_link);
    }
    return MediaLink{serialize_url(*url), "", site_of(*url->host)};
}

}  // namespace

std::expected<MediaLink, LinkRefusal> media_link(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::unexpected(LinkRefusal::not_a_link);
    if (auto video = video_link(text)) return MediaLink{std::move(video->url), video->id, ""};
    // A YouTube host that names no video, or names it in a text refused above, stays refused as
    // a YouTube link: yt-dlp is not asked to read channels, playlists or odd texts there.
    const auto pasted = parse_pasted_link(text);
    if (pasted && is_youtube_host(*pasted->host)) {
        return std::unexpected(LinkRefusal::not_a_youtube_video);
    }
    return other_site_link(text);
}

}  // namespace harvelo
