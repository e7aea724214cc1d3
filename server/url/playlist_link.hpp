#pragma once

#include <expected>
#include <string_view>

#include "url/media_link.hpp"

namespace harvelo {

// The list of videos a pasted link names, as yt-dlp is to be given it. On YouTube's hosts: a
// "list" query pair (on a watch, playlist or short link) as "https://www.youtube.com/playlist
// ?list=<id>", or a channel (/@handle, /channel/<id>, /c/<name>, /user/<name>) as its videos,
// shorts or live streams ("https://www.youtube.com/@handle/videos" when no tab is named). Any
// other site's link is read as media_link reads it, and yt-dlp decides whether it is a list.
// A YouTube link that names neither a list nor a channel is refused as `not_a_playlist`.
std::expected<MediaLink, LinkRefusal> playlist_link(std::string_view text);

}  // namespace harvelo
