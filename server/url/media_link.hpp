#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace harvelo {

// A pasted link as yt-dlp is to be given it. A YouTube video keeps its canonical watch address
// (video_link); any other http or https link is the URL as this parser serialises it (its href),
// never the pasted text, so yt-dlp reads the host checked here and never an option, a search
// prefix or a local file.
struct MediaLink {
    std::string url;
    // The 11-character id of a YouTube video; empty for a link to any other site.
    std::string youtube_id;
    // The link's host without a leading "www.": what names a file from another site when its
    // title is unknown. Empty for a YouTube video.
    std::string site;

    bool is_youtube() const { return !youtube_id.empty(); }
};

// Why a pasted text is not a link yt-dlp is given.
enum class LinkRefusal {
    not_a_link,           // no URL, a NUL anywhere, a backslash or control character inside
    not_a_youtube_video,  // a link on a YouTube host that names no video
    other_scheme,         // a scheme other than http and https (file:, ytsearch:, ftp:...)
    user_info,            // a user name or password before the host
    not_a_playlist,       // a link on a YouTube host that names neither a list nor a channel
};

// The link of a pasted text. A YouTube video link is read as video_link reads it; any other link
// needs an explicit http or https scheme.
std::expected<MediaLink, LinkRefusal> media_link(std::string_view text);

}  // namespace harvelo
