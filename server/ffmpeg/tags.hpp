#pragma once

#include <cstdint>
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

// The largest picture decoded for a cover: at most 8,000 pixels on a side and 40 megapixels in
// all. Decoding a larger one takes ffmpeg hundreds of megabytes, and no cover needs it.
inline constexpr std::uint32_t max_cover_side = 8000;
inline constexpr std::uint64_t max_cover_pixels = 40'000'000;

// Whether the image file `image` may be decoded for a cover: a JPEG, PNG or WebP whose headers
// declare a size within the bounds above (read without decoding it; see `image_size`). Blocks for
// as long as reading its first bytes takes.
bool fits_as_cover(const std::filesystem::path& image);

// ffmpeg's input option that makes its decoder refuse a picture of more pixels than a cover may
// have, whatever the file's headers said: to go before the cover's "-i".
Command& limit_cover_pixels(Command& command);

// The command that makes `output` a square JPEG of the centre of `image` (any picture ffmpeg
// reads: JPEG, WebP, PNG...), refusing one larger than a cover may be.
Command square_jpeg_command(const std::filesystem::path& ffmpeg, const std::filesystem::path& image,
                            const std::filesystem::path& output);

// The command that writes the first picture attached to `input` (its cover), as it is, to
// `output`; it fails when there is none.
Command attached_picture_command(const std::filesystem::path& ffmpeg,
                                 const std::filesystem::path& input,
                                 const std::filesystem::path& output);

}  // namespace harvelo
