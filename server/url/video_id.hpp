#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace harvelo {

// A pasted link read as a URL: as it stands when it parses to a URL with a host, else with
// "https://" before it, as a browser's address bar reads "youtu.be/<id>"; none when neither
// has a host.
std::optional<Url> parse_pasted_link(std::string_view text);

// The 11-character id of the one YouTube video that a pasted link points to, or none.
// Accepts links of any scheme, or none (read as https), on the watch hosts (youtube.com, www.,
// m. and music.), through the first "v" query pair or a /shorts/<id>, /embed/<id> or /live/<id>
// path; on the short-link hosts (youtu.be, www.), through the first path segment; and on the
// privacy-enhanced embed hosts (youtube-nocookie.com, www.), through an /embed/<id> path.
std::optional<std::string> extract_video_id(std::string_view link);

// A video as yt-dlp is to be given it: its id and the canonical watch address built from the
// id. yt-dlp reads links with a URL parser of its own, which may see another host in a text than
// the one checked here (a "\" before "@", user information holding a NUL): so none of the
// pasted text reaches it.
struct VideoLink {
    std::string id;
    std::string url;  // "https://www.youtube.com/watch?v=<id>"
};

// The video of a pasted link: as extract_video_id, and none when the text holds a backslash or a
// control character (the spaces and control characters a URL parser trims from its ends aside)
// or its URL carries user information: texts that another URL reader could take to name a
// different host.
std::optional<VideoLink> video_link(std::string_view text);

// Whether `host` is one of the YouTube hosts above, in any case.
bool is_youtube_host(std::string_view host);

// Whether a text holds a backslash or a control character other than the spaces and control
// characters a URL parser trims from its ends: a text that another URL reader could take to name
// a different host.
bool holds_suspicious_characters(std::string_view text);

// The thumbnail address shown when the video's own metadata names none.
std::string fallback_thumbnail_url(std::string_view video_id);

}  // namespace harvelo
