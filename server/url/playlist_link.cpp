/*
 * Rebuilds a pasted YouTube link as the address of a playlist or a channel's page, joining a fixed
 * prefix with the parts it picks out. Text that does not parse, or whose host is not YouTube's,
 * goes to media_link unchanged. For the rest, suspicious characters and user info are refused
 * first, then list_id looks in the query, and channel_path is asked when that gives nothing. A
 * channel link that also carries a valid "list" pair therefore gives the list.
 */
#include "url/playlist_link.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "url/form_urlencoded.hpp"
#include "url/url.hpp"
#include "url/video_id.hpp"

namespace harvelo {
namespace {

constexpr std::string_view youtube = "https://www.youtube.com/";
constexpr std::size_t max_list_id = 64;
constexpr std::array channel_tabs = {"videos", "shorts", "streams"};

bool is_id_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The first "list" pair's value when it is a list id yt-dlp reads ("PL...", "OLAK5uy_...").
std::optional<std::string> list_id(const Url& url) {
    for (auto& [name, value] : parse_form_urlencoded(url.query.value_or(""))) {
        if (name != "list") continue;
        if (value.empty() || value.size() > max_list_id ||
            !std::ranges::all_of(value, is_id_character)) {
            // The first "list" pair decides, so "list=a!&list=PL1" gives nothing although the
            // second pair would pass.
            return std::nullopt;
        }
        return std::move(value);
    }
    return std::nullopt;
}

// A channel's page of videos: "@handle", or "channel", "c" or "user" and a name, then
// optionally one of its tabs of videos; the segments stay percent-encoded as the parser left
// them.
std::optional<std::string> channel_path(const Url& url) {
    // This test must come first, because std::get below throws when the path is a single string.
    if (url.has_opaque_path()) return std::nullopt;
    // A copy, since trailing empty segments are dropped: "/@a/videos/" is read as "@a" and
    // "videos".
    auto segments = std::get<std::vector<std::string>>(url.path);
    while (!segments.empty() && segments.back().empty()) segments.pop_back();
    if (segments.empty()) return std::nullopt;
    const bool handle = segments[0].size() > 1 && segments[0].starts_with('@');
    const bool named = segments.size() >= 2 && !segments[1].empty() &&
                       (segments[0] == "channel" || segments[0] == "c" || segments[0] == "user");
    if (!handle && !named) return std::nullopt;
    // The count of segments that name the channel is also the index of the tab, if there is one.
    const std::size_t name_length = handle ? 1 : 2;
    if (segments.size() > name_length + 1) return std::nullopt;
    std::string path = segments[0];
    if (named) path += "/" + segments[1];
    if (segments.size() == name_length) return path + "/videos";
    const auto& tab = segments[name_length];
    if (std::ranges::find(channel_tabs, tab) == channel_tabs.end()) return std::nullopt;
    return path + "/" + tab;
}

}  // namespace

std::expected<MediaLink, LinkRefusal> playlist_link(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::unexpected(LinkRefusal::not_a_link);
    const auto pasted = parse_pasted_link(text);
    if (!pasted || !is_youtube_host(*pasted->host)) return media_link(text);
    if (holds_suspicious_characters(text)) return std::unexpected(LinkRefusal::not_a_link);
    if (!pasted->username.empty() || !pasted->password.empty()) {
        return std::unexpected(LinkRefusal::user_info);
    }
    if (auto list = list_id(*pasted)) {
        return MediaLink{std::string{youtube} + "playlist?list=" + *list, "", "youtube.com"};
    }
    if (auto channel = channel_path(*pasted)) {
        return MediaLink{std::string{youtube} + *channel, "", "youtube.com"};
    }
    return std::unexpected(LinkRefusal::not_a_playlist);
}

}  // namespace harvelo
