#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harvelo {

// The 11-character id of the one YouTube video that a pasted link points to, or none.
// Accepts absolute URLs of any scheme on the watch hosts (youtube.com, www. and m.), through the
// first "v" query pair or a /shorts/<id> path, and on the short-link hosts (youtu.be, www.),
// through the first path segment.
std::optional<std::string> extract_video_id(std::string_view link);

// The thumbnail address shown when the video's own metadata names none.
std::string fallback_thumbnail_url(std::string_view video_id);

}  // namespace harvelo
