#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace harvelo {

// One resolution offered for download as MP4.
struct FormatItem {
    std::string format_id;
    std::string resolution;  // the height followed by "p", or "best"
    std::uint64_t filesize = 0;
};

// The most bytes a format id may have; yt-dlp's longest are a few dozen.
inline constexpr std::size_t max_format_id_bytes = 128;

// Whether `id` can name a stream in yt-dlp's format selector as it is: letters, digits, '_' and
// '-' only, at most `max_format_id_bytes`. The empty id of a stream yt-dlp gave none is one:
// the selector then chooses by its other parts. Any other character could change the selector
// ("18]+x[").
bool is_format_id(std::string_view id);

// The MP4 video streams of yt-dlp's metadata dump, the first one of each height in yt-dlp's
// order, highest first (a stable sort). Streams without video ("vcodec" "none"), of another
// container, without a whole positive "height" or whose id is no `is_format_id` are left out. When
// none is left, the single item "best".
std::vector<FormatItem> format_list(const nlohmann::json& dump);

// The height that a resolution text stands for: every trailing "p" removed, the rest read as an
// unsigned decimal number, 0 when it does not read as one.
std::uint64_t resolution_height(std::string_view resolution);

nlohmann::json format_item_json(const FormatItem& item);

}  // namespace harvelo
