#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ffmpeg/source_audio.hpp"

namespace harvelo {

// What yt-dlp says of a video and of the audio stream it chose for it.
struct LinkMetadata {
    std::string title;
    std::string artist;  // the artist yt-dlp names, else the channel, else the uploader
    std::string album;
    std::string date;  // "YYYY-MM-DD": the release date, else the upload date
    std::optional<SourceAudio> audio;
    std::string id;                         // yt-dlp's id of the video on its site
    std::optional<std::uint64_t> duration;  // whole seconds
};

// The yt-dlp output template that prints, as one JSON object, the fields read_link_metadata
// reads (absent fields are left out of the object).
inline constexpr std::string_view link_metadata_template =
    "%(.{title,artist,album,channel,uploader,release_date,upload_date,acodec,abr,id,duration})j";

// The metadata in `text`, the object the template above printed (its first line); fields that are
// missing or of another type are left empty; nothing when `text` holds no such object.
std::optional<LinkMetadata> parse_link_metadata(std::string_view text);

}  // namespace harvelo
