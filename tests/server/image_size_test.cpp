// The size an image declares, read from its headers: real pictures made by ffmpeg, and headers
// made by hand that claim far more than they hold.
#include "base/image_size.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/media.hpp"
#include "support/temp_dir.hpp"

namespace harvelo {
namespace {

// `value` as `count` bytes, big-endian or little-endian.
std::string bytes_of(std::uint32_t value, int count, bool big_endian) {
    // Filled from the lowest byte up, at the end or the start of the string: 13 in 4 bytes becomes
    // 00 00 00 0d big-endian and 0d 00 00 00 little-endian. `count` must be at most 4, since a
    // shift by 32 or more is undefined here; higher bits that don't fit are dropped.
    std::string out(static_cast<std::size_t>(count), '\0');
    for (int i = 0; i < count; ++i) {
        out[static_cast<std::size_t>(big_endian ? count - 1 - i : i)] =
            static_cast<char>((value >> (8 * i)) & 0xff);
    }
    return out;
}
std::string be(std::uint32_t value, int count) { return bytes_of(value, count, true); }
std::string le(std::uint32_t value, int count) { return bytes_of(value, count, false); }

const std::string png_signature = "\x89PNG\r\n\x1a\n";

std::string png(std::uint32_t width, std::uint32_t height) {
    // 13 is the length of the IHDR data: two sizes of 4 bytes and 5 more bytes. The explicit 5
    // keeps the zeros, at which a plain literal would end. The checksum is written as 0, so a size
    // is expected without a matching one.
    return png_signature + be(13, 4) + "IHDR" + be(width, 4) + be(height, 4) +
           std::string{"\x08\x02\x00\x00\x00", 5} + be(0, 4);
}

// A JPEG segment: its marker and its length, which counts itself.
std::string segment(unsigned char marker, const std::string& data) {
    // The 2 bytes of the length field are added: "JFIF" gives 6. The field has 16 bits, so `data`
    // can hold at most 65533 bytes.
    return std::string{"\xff"} + static_cast<char>(marker) +
           be(static_cast<std::uint32_t>(data.size() + 2), 2) + data;
}

std::string frame_header(unsigned char marker, std::uint32_t width, std::uint32_t height) {
    // JPEG stores the height before the width, the reverse of the other formats here.
    return segment(marker, std::string{"\x08"} + be(height, 2) + be(width, 2) +
                               std::string{"\x01\x01\x11\x00", 4});
}

const std::string soi = "\xff\xd8";

std::string webp_chunk(const std::string& fourcc, const std::string& data) {
    auto chunk = fourcc + le(static_cast<std::uint32_t>(data.size()), 4) + data;
    // Chunks are padded to an even length, but the size field leaves the padding out: "odd" is
    // written with size 3 and takes 4 bytes. A reader that forgets this misses the next chunk.
    if (data.size() % 2 == 1) chunk += '\0';
    return chunk;
}

std::string webp(const std::string& chunks) {
    // The RIFF size counts what follows it, hence 4 more for "WEBP".
    return std::string{"RIFF"} + le(static_cast<std::uint32_t>(chunks.size() + 4), 4) + "WEBP" +
           chunks;
}

std::string vp8(std::uint32_t width, std::uint32_t height) {
    return webp_chunk("VP8 ", std::string{"\x10\x02\x00\x9d\x01\x2a", 6} + le(width, 2) +
                                  le(height, 2) + std::string(8, '\0'));
}

std::string vp8l(std::uint32_t width, std::uint32_t height) {
    // Each size is stored less one in 14 bits, the height above the width, so both must lie
    // between 1 and 16384. 16384 by 2 gives 16383 | 1 << 14 = 0x7fff.
    return webp_chunk("VP8L", std::string{"\x2f"} + le((width - 1) | ((height - 1) << 14), 4) +
                                  std::string(3, '\0'));
}

std::string vp8x(std::uint32_t width, std::uint32_t height) {
    // The canvas size is stored less one as well, in 3 bytes each.
    return webp_chunk("VP8X", std::string(4, '\0') + le(width - 1, 3) + le(height - 1, 3));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

TEST(ImageSize, PicturesMadeByFfmpeg) {
    testing::TempDir tmp;
    // Real files guard against a mistake shared by the reader and the builders above. The two WebP
    // rows cover both the lossy and the lossless encoding.
    const struct {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"a.png", {}},
        {"a.jpg", {}},
        {"lossy.webp", {}},
        {"lossless.webp", {"-lossless", "1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"-f",        "lavfi", "-i", "testsrc=size=320x180:duration=1",
                                      "-frames:v", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back((tmp / c.name).string());
        testing::run_ffmpeg(args);
        EXPECT_EQ(image_size(read_file(tmp / c.name)), (ImageSize{320, 180}));
    }
}

TEST(ImageSize, HeadersReadWithoutDecoding) {
    // Puts the frame header far into the data, so it is found only by following segment lengths.
    // The length written is 40002, or 0x9c42, whose high byte is negative as a signed char.
    const std::string app1(40'000, 'x');
    // The cuts fall between the two sizes. 20 bytes of PNG are 8 of signature, 8 of chunk header
    // and the width; 28 bytes of WebP are 12 of RIFF header, 8 of chunk header, 6 before the sizes
    // and the width. The height is missing in both.
    const struct {
        const char* what;
        std::string head;
        // Empty when no size can be told, which includes a size of zero. An extended WebP gives
        // the larger value for each side: canvas 100 by 20000 and image 16000 by 10 make 16000 by
        // 20000.
        std::optional<ImageSize> size;
    } cases[] = {
        {"PNG", png(16000, 16000), ImageSize{16000, 16000}},
        {"PNG cut short", png(16000, 16000).substr(0, 20), std::nullopt},
        {"PNG without IHDR first", png_signature + be(0, 4) + "IEND" + be(0, 4), std::nullopt},
        {"PNG of no width", png(0, 10), std::nullopt},
        {"JPEG after metadata and fill bytes",
         soi + segment(0xe0, "JFIF") + segment(0xe1, app1) + "\xff\xff" + segment(0xc4, "tbl") +
             frame_header(0xc2, 12000, 9000),
         ImageSize{12000, 9000}},
        {"JPEG, restart markers", soi + "\xff\xd0" + frame_header(0xc0, 640, 480),
         ImageSize{640, 480}},
        {"JPEG, scan before frame", soi + segment(0xda, "scan") + frame_header(0xc0, 1, 1),
         std::nullopt},
        {"JPEG cut in a segment", soi + segment(0xe1, app1).substr(0, 1000), std::nullopt},
        {"JPEG of no height", soi + frame_header(0xc0, 640, 0), std::nullopt},
        {"JPEG without marker", soi + "x" + frame_header(0xc0, 640, 480), std::nullopt},
        {"WebP lossy", webp(vp8(16383, 16383)), ImageSize{16383, 16383}},
        {"WebP lossless", webp(vp8l(16384, 2)), ImageSize{16384, 2}},
        {"WebP extended, larger image than canvas",
         webp(vp8x(100, 20000) + webp_chunk("ICCP", "odd") + vp8(16000, 10)),
         ImageSize{16000, 20000}},
        {"WebP extended, canvas only", webp(vp8x(300, 200)), ImageSize{300, 200}},
        {"WebP lossy cut short", webp(vp8(10, 10)).substr(0, 28), std::nullopt},
        {"WebP of another chunk first", webp(webp_chunk("ALPH", "a") + vp8(1, 1)), std::nullopt},
        {"GIF", "GIF89a\x10\x00\x10\x00", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(image_size(c.head), c.size);
    }
}

}  // namespace
}  // namespace harvelo
