#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace harvelo {

// What GET /youtube/info tells of a video, written in this member order.
struct VideoInfo {
    std::string videoId;
    std::string title;
    std::string channelTitle;
    std::string thumbnail;
    // The bit rate in kbit/s of the best audio-only stream, which audio from the link starts
    // from; nothing when no such stream states one.
    std::optional<double> audioBitrate;
    // The length in seconds, when yt-dlp states one.
    std::optional<double> duration;
};

// The info of video `video_id` from yt-dlp's metadata dump. The thumbnail is the first address
// among "thumbnails", else "thumbnail", that is https on a public host (public_https_address),
// else YouTube's standard image of the video; the title and channel are "title" and "channel" when
// they are strings, else empty; the audio bit rate is the highest "abr" of the formats without
// video. Mistyped members never fail.
VideoInfo video_info_from_dump(const nlohmann::json& dump, std::string video_id);

// The info of a video on another site, from the same dump: its id is yt-dlp's "id" (a number
// written in decimal), else empty; the channel is "channel", else "uploader"; the thumbnail is
// chosen as above but there is no standard image: empty when the dump names none.
VideoInfo site_video_info_from_dump(const nlohmann::json& dump);

// yt-dlp's id of the video in a dump: "id" when it is a string or a whole number, else empty.
std::string dump_video_id(const nlohmann::json& dump);

// Compact JSON with the members in the record's own order; the audio bit rate rounded to whole
// kbit/s and the duration to whole seconds, or null.
std::string video_info_json(const VideoInfo& info);

}  // namespace harvelo
