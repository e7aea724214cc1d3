#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// A real metadata line is a few kilobytes; a file larger than this is not read at all.
inline constexpr std::uintmax_t max_link_metadata_bytes = 1024 * 1024;
// Each text kept of the metadata (title, artist, album, id...) is cut to this many bytes, at a
// character boundary, as the texts of a metadata dump are.
inline constexpr std::size_t max_link_text_bytes = 1000;

// The metadata in `text`, the object the template above printed (its first line); fields that are
// missing or of another type are left empty, texts are cut to `max_link_text_bytes`; nothing when
// `text` holds no such object.
std::optional<LinkMetadata> parse_link_metadata(std::string_view text);

// The metadata in the file yt-dlp wrote with the template above; nothing when the file is
// missing, is no regular file, holds more than `max_link_metadata_bytes` or holds no such object.
// Blocks for as long as reading a megabyte takes.
std::optional<LinkMetadata> read_link_metadata(const std::filesystem::path& file);

}  // namespace harvelo
