#include "base/image_size.hpp"

#include <algorithm>

namespace harvelo {
namespace {

// The bytes of `head` from `at`, `count` of them, read as an unsigned number, big-endian or
// little-endian; nothing when `head` ends before.
std::optional<std::uint32_t> number_at(std::string_view head, std::size_t at, std::size_t count,
                                       bool big_endian) {
    if (at > head.size() || head.size() - at < count) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(head[at + (big_endian ? i : count - 1 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

// The `count` bytes of `head` from `at`, fewer (or none) where `head` ends before.
std::string_view bytes_at(std::string_view head, std::size_t at, std::size_t count) {
    return at > head.size() ? std::string_view{} : head.substr(at, count);
}

std::optional<std::uint32_t> big_endian(std::string_view head, std::size_t at, std::size_t count) {
    return number_at(head, at, count, true);
}

std::optional<std::uint32_t> little_endian(std::string_view head, std::size_t at,
                                           std::size_t count) {
    return number_at(head, at, count, false);
}

std::optional<ImageSize> nonzero(std::optional<std::uint32_t> width,
                                 std::optional<std::uint32_t> height) {
    if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
    return ImageSize{*width, *height};
}

// The IHDR chunk comes first, right after the signature.
std::optional<ImageSize> png_size(std::string_view head) {
    if (bytes_at(head, 12, 4) != "IHDR") return std::nullopt;
    return nonzero(big_endian(head, 16, 4), big_endian(head, 20, 4));
}

// The markers of a frame header: SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC).
bool is_frame_marker(unsigned char marker) {
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Markers that stand alone, with no length after them: RST0 to RST7 and TEM.
bool is_standalone_marker(unsigned char marker) {
    return (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01;
}

// Walks the segments after SOI up to the first frame header; a scan or the image's end before it
// leaves the size unknown.
std::optional<ImageSize> jpeg_size(std::string_view head) {
    std::size_t at = 2;
    while (at < head.size()) {
        if (static_cast<unsigned char>(head[at]) != 0xff) return std::nullopt;
        while (at < head.size() && static_cast<unsigned char>(head[at]) == 0xff) ++at;  // fill
        if (at >= head.size()) return std::nullopt;
        const auto marker = static_cast<unsigned char>(head[at++]);
        if (is_frame_marker(marker)) {
            return nonzero(big_endian(head, at + 5, 2), big_endian(head, at + 3, 2));
        }
        if (is_standalone_marker(marker)) continue;
        if (marker == 0xd9 || marker == 0xda) return std::nullopt;  // EOI, SOS
        const auto length = big_endian(head, at, 2);
        if (!length || *length < 2) return std::nullopt;
        at += *length;
    }
    return std::nullopt;
}

// The size a WebP chunk's data at `data` declares, for the image chunks "VP8 " (lossy) and
// "VP8L" (lossless) and the extended format's "VP8X" (the canvas).
std::optional<ImageSize> webp_chunk_size(std::string_view head, std::string_view fourcc,
                                         std::size_t data) {
    if (fourcc == "VP8 ") {
        // A frame tag of 3 bytes, the start code 9D 01 2A, then 14 bits of width and of height.
        if (bytes_at(head, data + 3, 3) != "\x9d\x01\x2a") return std::nullopt;
        const auto width = little_endian(head, data + 6, 2);
        const auto height = little_endian(head, data + 8, 2);
        if (!width || !height) return std::nullopt;
        return nonzero(*width & 0x3fff, *height & 0x3fff);
    }
    if (fourcc == "VP8L") {
        // The signature 2F, then 14 bits of width less one and 14 of height less one.
        const auto bits = little_endian(head, data + 1, 4);
        if (bytes_at(head, data, 1) != "\x2f" || !bits) return std::nullopt;
        return ImageSize{(*bits & 0x3fff) + 1, ((*bits >> 14) & 0x3fff) + 1};
    }
    if (fourcc == "VP8X") {
        // Flags and reserved bytes, then 24 bits of width less one and 24 of height less one.
        const auto width = little_endian(head, data + 4, 3);
        const auto height = little_endian(head, data + 7, 3);
        if (!width || !height) return std::nullopt;
        return ImageSize{*width + 1, *height + 1};
    }
    return std::nullopt;
}

// The chunks follow "RIFF", the file's size and "WEBP": each a four-letter code, the size of its
// data, the data and a padding byte when that size is odd. A simple file holds one image chunk;
// an extended one begins with VP8X and holds its image chunk further on.
std::optional<ImageSize> webp_size(std::string_view head) {
    std::optional<ImageSize> size;
    bool extended = false;
    for (std::size_t at = 12; at + 8 <= head.size();) {
        const auto fourcc = head.substr(at, 4);
        const auto length = little_endian(head, at + 4, 4).value_or(0);
        const auto declared = webp_chunk_size(head, fourcc, at + 8);
        if (declared) {
            size = size ? ImageSize{std::max(size->width, declared->width),
                                    std::max(size->height, declared->height)}
                        : *declared;
        }
        if (fourcc == "VP8X") extended = true;
        if (!extended || (declared && fourcc != "VP8X")) return size;
        at += 8 + static_cast<std::size_t>(length) + (length % 2);
    }
    return size;
}

}  // namespace

std::optional<ImageSize> image_size(std::string_view head) {
    if (head.starts_with("\x89PNG\r\n\x1a\n")) return png_size(head);
    if (head.starts_with("\xff\xd8")) return jpeg_size(head);
    if (head.starts_with("RIFF") && bytes_at(head, 8, 4) == "WEBP") return webp_size(head);
    return std::nullopt;
}

}  // namespace harvelo
