#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

namespace harvelo {

// Reads yt-dlp's metadata dump from `file` as a stream, keeping only what the routes read of it:
// "_type", "id", "title", "channel", "uploader", "duration", "thumbnail", the "url" of each entry
// of "thumbnails", "vcodec", "acodec", "abr", "ext", "height", "format_id" and "filesize" of each
// entry of "formats", and "id", "title", "url" and "duration" of each entry of a playlist's
// "entries". Everything else (captions, stream addresses, fragments, headers...) is passed over
// as it is read, so a dump of tens of megabytes costs the service little more than its longest
// single string.
//
// What is kept is bounded: texts are cut at 1,000 bytes, on a character boundary; an address
// longer than that is left out, as is every entry past the 10,000th of each list, and every
// entry that is not an object. Members keep their types, so that the readers of the result decide
// as they would on the whole dump. Nothing when the text is not one JSON value.
[[nodiscard]] std::optional<nlohmann::json> read_slim_dump(std::FILE* file);

}  // namespace harvelo
