#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "process/command.hpp"

namespace harvelo {

// The tags a file is given, in UTF-8; empty ones are left out.
struct MediaTags {
    std::string title;
    std::string artist;
    std::string album;
    std::string date;     // "YYYY-MM-DD" or "YYYY"
    std::string comment;  // the address the file came from
    // A FLAC picture block in Base64 (flac_picture_block), the cover as a Vorbis comment holds it
    // (METADATA_BLOCK_PICTURE); empty for none.
    std::string picture_block;
};

// The tags as an ffmetadata file (";FFMETADATA1" and one "key=value" line each), with "=", ";",
// "#", "\" and line breaks escaped as that format wants.
std::string ffmetadata_text(const MediaTags& tags);

// A FLAC picture block holding `image` as the front cover (type 3), Base64-encoded: the value of
// the METADATA_BLOCK_PICTURE Vorbis comment. The MIME type is read from the image's first bytes
// (JPEG or PNG; nothing for anything else); its size fields are 0, which readers take as unknown.
std::optional<std::string> flac_picture_block(std::string_view image);

// The command that makes `output` a square JPEG of the centre of `image` (any picture ffmpeg
// reads: JPEG, WebP, PNG...).
Command square_jpeg_command(const std::filesystem::path& ffmpeg, const std::filesystem::path& image,
                            const std::filesystem::path& output);

// The command that writes the first picture attached to `input` (its cover), as it is, to
// `output`; it fails when there is none.
Command attached_picture_command(const std::filesystem::path& ffmpeg,
                                 const std::filesystem::path& input,
                                 const std::filesystem::path& output);

}  // namespace harvelo
