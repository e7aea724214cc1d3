#pragma once

#include "http/request.hpp"
#include "state/service_context.hpp"

namespace harvelo {

// GET /playlist?url=...: the entries of a playlist or channel (playlist_link) from yt-dlp's flat
// answer, as {"title": ..., "entries": [{"id", "title", "url", "duration"}...]}, in the
// playlist's order. 400 for a link that is no playlist (refused as it is read, or answered by
// yt-dlp as one video) and for a failed yt-dlp, in its words when they are known; 500 "Failed to
// parse video info." when its answer is not JSON.
boost::asio::awaitable<http::Response> get_playlist(SharedContext context, http::Request& request);

}  // namespace harvelo
