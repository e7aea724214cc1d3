/*
 * Prepares what ffmpeg needs to tag a file and give it a cover. An image turned into text by
 * flac_picture_block travels in MediaTags::picture_block and is written by ffmetadata_text like
 * the other tags. Pictures are bounded twice: fits_as_cover checks the size the headers declare,
 * and limit_cover_pixels has the decoder enforce the pixel count itself. The command builders only
 * assemble arguments; running them is left to the caller.
 */
#include "ffmpeg/tags.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <utility>

#include "base/base64.hpp"
#include "base/image_size.hpp"
#include "ffmpeg/input_file.hpp"

namespace harvelo {
namespace {

std::string escaped(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (const char c : value) {
        // A backslash goes before the character it protects, and carriage returns are dropped, so
        // "a=b\r\nc" becomes "a\=b", a backslash, one line feed and "c".
        if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') text += '\\';
        if (c != '\r') text += c;
    }
    return text;
}

void append_u32(std::string& out, std::uint32_t value) {
    // Highest byte first, the byte order of FLAC's picture block: 3 becomes 00 00 00 03.
    for (const int shift : {24, 16, 8, 0}) out += static_cast<char>((value >> shift) & 0xff);
}

std::optional<std::string_view> image_mime(std::string_view image) {
    if (image.starts_with("\xff\xd8\xff")) return "image/jpeg";
    if (image.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    return std::nullopt;
}

}  // namespace

std::string ffmetadata_text(const MediaTags& tags) {
    std::string text = ";FFMETADATA1\n";
    // Holds pointers into `tags`, so no text is copied, the Base64 picture included.
    const std::array<std::pair<std::string_view, const std::string*>, 6> fields{{
        {"title", &tags.title},
        {"artist", &tags.artist},
        {"album", &tags.album},
        {"date", &tags.date},
        {"comment", &tags.comment},
        {"METADATA_BLOCK_PICTURE", &tags.picture_block},
    }};
    for (const auto& [key, value] : fields) {
        if (value->empty()) continue;
        text.append(key).append("=").append(escaped(*value)).append("\n");
    }
    return text;
}

std::optional<std::string> flac_picture_block(std::string_view image) {
    const auto mime = image_mime(image);
    if (!mime) return std::nullopt;
    std::string block;
    append_u32(block, 3);  // front cover
    // Readers find the fields by position, so the order is fixed and each text or data field
    // follows its length. For "image/jpeg" the length is 10, and 42 bytes come before the image
    // data.
    append_u32(block, static_cast<std::uint32_t>(mime->size()));
    block += *mime;
    append_u32(block, 0);                                          // no description
    for (int field = 0; field < 4; ++field) append_u32(block, 0);  // width, height, depth, colours
    append_u32(block, static_cast<std::uint32_t>(image.size()));
    block += image;
    return base64_encode(block);
}

bool fits_as_cover(const std::filesystem::path& image) {
    std::string head(image_head_bytes, '\0');
    std::ifstream in(image, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer ends the read early, and one that did not open gives a count
    // of 0; the cut keeps the filler zeros from being parsed as image data.
    head.resize(static_cast<std::size_t>(in.gcount()));
    const auto size = image_size(head);
    // Both bounds are needed: 8000 by 8000 passes the sides but has 64 million pixels, while 8000
    // by 5000 is exactly at the limit and fits.
    return size && size->width <= max_cover_side && size->height <= max_cover_side &&
           std::uint64_t{size->width} * size->height <= max_cover_pixels;
}

Command& limit_cover_pixels(Command& command) {
    return command.arg("-max_pixels").arg(std::to_string(max_cover_pixels));
}

Command square_jpeg_command(const std::filesystem::path& ffmpeg, const std::filesystem::path& image,
                            const std::filesystem::path& output) {
    auto command = new_cmd(ffmpeg, ChildJob::image);
    for (const char* argument : {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"}) {
        command.arg(argument);
    }
    limit_cover_pixels(command).arg("-i").arg("file:" + image.string());
    // The inner quotes keep the comma in min() from being read as the start of another filter.
    // crop centres by default, so 1920 by 1080 gives the middle 1080 by 1080.
    for (const char* argument : {"-filter:v", "crop='min(iw,ih)':'min(iw,ih)'", "-frames:v", "1",
                                 "-c:v", "mjpeg", "-f", "image2"}) {
        command.arg(argument);
    }
    command.arg("file:" + output.string());
    return command;
}

Command attached_picture_command(const std::filesystem::path& ffmpeg,
                                 const std::filesystem::path& input,
                                 const std::filesystem::path& output) {
    auto command = new_cmd(ffmpeg, ChildJob::media);
    for (const char* argument : {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"}) {
        command.arg(argument);
    }
    add_file_input(command, input);
    // "0:v" takes every video stream and "-0:V" removes those that are not attached pictures,
    // which leaves the covers. The picture is copied, not decoded, so no pixel limit is set.
    for (const char* argument :
         {"-map", "0:v", "-map", "-0:V", "-frames:v", "1", "-c:v", "copy", "-f", "image2"}) {
        command.arg(argument);
    }
    command.arg("file:" + output.string());
    return command;
}

}  // namespace harvelo
