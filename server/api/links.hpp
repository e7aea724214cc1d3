#pragma once

#include "http/request.hpp"
#include "state/service_context.hpp"

namespace harvelo {

// The link of every route is a YouTube video or any other http or https link (media_link); a
// refused one gets a 400 in the route's words (link_refusal_text).

// GET /youtube/info?url=...: the video's id, title, channel and thumbnail from yt-dlp's metadata
// dump (90 s at most); for another site the id is yt-dlp's and the channel may be the uploader.
// 400 "Could not retrieve YouTube video information. The video may be unavailable or
// region-locked." (for another site, "...video information from the video link...") when yt-dlp
// fails; 500 "Failed to parse video info." when its output is not JSON.
boost::asio::awaitable<http::Response> youtube_info(SharedContext context, http::Request& request);

// GET /youtube/formats?url=...: the MP4 resolutions the video offers, highest first, with its
// title and id. 400 "Could not fetch video formats.", 500 "Failed to parse video info.".
boost::asio::awaitable<http::Response> youtube_formats(SharedContext context,
                                                       http::Request& request);

// POST /youtube/convert, a multipart form ("url", "format", "bitrate"): starts the audio job
// and answers {"taskId": ...} at once.
boost::asio::awaitable<http::Response> youtube_convert(SharedContext context,
                                                       http::Request& request);

// POST /youtube/download-video, a multipart form ("url", "format_id"): starts the video job
// and answers {"taskId": ...} at once; a format_id that is no `is_format_id` is refused (400).
boost::asio::awaitable<http::Response> youtube_download_video(SharedContext context,
                                                              http::Request& request);

}  // namespace harvelo
