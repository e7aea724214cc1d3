#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace harvelo {

// What GET /youtube/info tells of a video, written in this member order.
struct VideoInfo {
    std::string videoId;
    std::string title;
    std::string channelTitle;
    std::string thumbnail;
};

// The info of video `video_id` from yt-dlp's metadata dump. The thumbnail is the first https
// address among "thumbnails", else "thumbnail" when it is an https or http address, else
// YouTube's standard image of the video; the title and channel are "title" and "channel" when they
// are strings, else empty. Mistyped members never fail.
VideoInfo video_info_from_dump(const nlohmann::json& dump, std::string video_id);

// Compact JSON with the members in the record's own order.
std::string video_info_json(const VideoInfo& info);

}  // namespace harvelo
