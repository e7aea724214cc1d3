#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ffmpeg/ffmpeg.hpp"
#include "ffmpeg/source_audio.hpp"
#include "ffmpeg/tags.hpp"

namespace harvelo {

// The steps that make a file a music library takes as it is: what a local source's audio is,
// the cover as an Ogg file holds it, the tags file. Each runs in the job's work folder, and each
// failure leaves only less to carry (no copy, no cover), never a failed job.

// What the audio of the local file `input` is, when it matters for `format`: only a source
// whose first bytes show a container that could hold `format`'s own audio is described by ffmpeg.
boost::asio::awaitable<std::optional<SourceAudio>> local_source_audio(std::filesystem::path ffmpeg,
                                                                      std::filesystem::path input,
                                                                      std::string format,
                                                                      std::stop_token stop);

// What the audio of `input` is, as ffmpeg describes it; nothing when ffmpeg finds no audio.
boost::asio::awaitable<std::optional<SourceAudio>> describe_source_audio(
    std::filesystem::path ffmpeg, std::filesystem::path input, std::stop_token stop);

// The Base64 picture block (flac_picture_block) of `image` made a square JPEG in `folder`; or of
// the picture attached to the media file `attached_to`, as it is. Nothing when there is none or
// it cannot be made.
boost::asio::awaitable<std::optional<std::string>> square_cover_block(std::filesystem::path ffmpeg,
                                                                      std::filesystem::path image,
                                                                      std::filesystem::path folder,
                                                                      std::stop_token stop);
boost::asio::awaitable<std::optional<std::string>> attached_cover_block(
    std::filesystem::path ffmpeg, std::filesystem::path attached_to, std::filesystem::path folder,
    std::stop_token stop);

// Writes `tags` as the ffmetadata file "tags.txt" in `folder`; its path, or nothing when it could
// not be written.
std::optional<std::filesystem::path> write_tags_file(const std::filesystem::path& folder,
                                                     const MediaTags& tags);

// The first entry of `folder` whose name is `stem` and an extension ("cover.webp"), if any.
std::optional<std::filesystem::path> file_with_stem(const std::filesystem::path& folder,
                                                    std::string_view stem);

}  // namespace harvelo
