/*
 * Turns yt-dlp's metadata dump into the MP4 resolutions offered for download. Small readers check
 * the type of each JSON member before using it, so a missing or mistyped one is handled without an
 * exception. The formats that pass are reduced to one per height and sorted by the number read
 * back from their resolution text.
 */
#include "ytdlp/format_list.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "base/text.hpp"

namespace harvelo {
namespace {

using nlohmann::json;

// The pointer leads into `object` and is valid only while that lives. A member holding JSON null
// still gives a pointer, so callers check the type as well.
const json* member(const json& object, std::string_view name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A format whose "vcodec" is missing or no string does not count as audio only and stays in the
// running.
bool is_audio_only(const json& format) {
    const auto* vcodec = member(format, "vcodec");
    return vcodec && vcodec->is_string() && vcodec->get_ref<const std::string&>() == "none";
}

bool is_mp4(const json& format) {
    const auto* ext = member(format, "ext");
    return ext && ext->is_string() && ext->get_ref<const std::string&>() == "mp4";
}

// A whole JSON number (written without fraction or exponent) greater than 0.
std::optional<std::uint64_t> positive_height(const json& format) {
    const auto* height = member(format, "height");
    if (!height || !height->is_number_integer()) return std::nullopt;
    // Read in the type it is stored in, as a large unsigned value could turn negative when read as
    // signed.
    if (height->is_number_unsigned()) {
        const auto value = height->get<std::uint64_t>();
        if (value > 0) return value;
        return std::nullopt;
    }
    const auto value = height->get<std::int64_t>();
    if (value > 0) return static_cast<std::uint64_t>(value);
    return std::nullopt;
}

// 0 stands for a size that is missing, negative or not a whole number.
std::uint64_t whole_size(const json& format) {
    const auto* size = member(format, "filesize");
    if (!size || !size->is_number_integer()) return 0;
    if (size->is_number_unsigned()) return size->get<std::uint64_t>();
    return std::max<std::int64_t>(size->get<std::int64_t>(), 0);
}

std::string id_text(const json& format) {
    const auto* id = member(format, "format_id");
    return id && id->is_string() ? id->get<std::string>() : std::string{};
}

bool is_id_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

}  // namespace

bool is_format_id(std::string_view id) {
    return id.size() <= max_format_id_bytes && std::ranges::all_of(id, is_id_character);
}

std::uint64_t resolution_height(std::string_view resolution) {
    while (resolution.ends_with('p')) resolution.remove_suffix(1);
    return parse_u64(resolution).value_or(0);
}

std::vector<FormatItem> format_list(const json& dump) {
    std::vector<FormatItem> items;
    const json* formats = dump.is_object() ? member(dump, "formats") : nullptr;
    if (formats && formats->is_array()) {
        std::unordered_set<std::string> seen;
        for (const auto& format : *formats) {
            if (!format.is_object() || is_audio_only(format) || !is_mp4(format)) continue;
            const auto height = positive_height(format);
            auto id = id_text(format);
            if (!height || !is_format_id(id)) continue;
            auto resolution = std::to_string(*height) + "p";
            // Comes after the id check, so that a format with a refused id does not use up its
            // height: a later 720 one with a good id is still listed.
            if (!seen.insert(resolution).second) continue;
            items.push_back({std::move(id), std::move(resolution), whole_size(format)});
        }
    }
    // Compares numbers, not text: "1080p" comes before "720p", which as text would rank higher.
    std::ranges::stable_sort(items, std::ranges::greater{}, [](const FormatItem& item) {
        return resolution_height(item.resolution);
    });
    if (items.empty()) items.push_back({"best", "best", 0});
    return items;
}

json format_item_json(const FormatItem& item) {
    return {{"format_id", item.format_id},
            {"resolution", item.resolution},
            {"filesize", item.filesize}};
}

}  // namespace harvelo
