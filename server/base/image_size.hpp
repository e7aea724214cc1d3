#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace harvelo {

// The size in pixels an image file declares, read from its headers without decoding it.
struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const ImageSize&) const = default;
};

// How many of an image file's first bytes `image_size` needs at most: the frame header of a JPEG
// comes after its metadata segments (Exif, colour profiles), which take up to tens of kilobytes.
inline constexpr std::size_t image_head_bytes = 256 * 1024;

// The size declared by the image whose first bytes are `head`: a JPEG's first frame header
// (SOF0 to SOF15, the markers of tables and the like aside), a PNG's IHDR chunk, a WebP's VP8,
// VP8L or VP8X header. A VP8X (extended) WebP declares a canvas and its image chunk a size of
// its own; the larger of each side is given, as a decoder may follow either. Nothing for any
// other format, for a header cut short by the end of `head`, or for a width or height of 0.
std::optional<ImageSize> image_size(std::string_view head);

}  // namespace harvelo
