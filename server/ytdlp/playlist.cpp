/*
 * Turns the slimmed JSON answer of a flat yt-dlp run into a Playlist, and a Playlist into a JSON
 * value. Reading goes through small helpers that give nothing for a missing or mistyped member, so
 * one unusable entry is dropped while the others keep their order. Writing turns the optional
 * values that stayed empty into null.
 */
#include "ytdlp/playlist.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace harvelo {
namespace {

using nlohmann::json;

// An empty string counts as absent, so an empty "id" drops its entry and an empty "url" is
// replaced or dropped just as a missing one is.
std::optional<std::string> text_member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string() ||
        found->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<std::uint64_t> seconds_member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    const double seconds = found->get<double>();
    // The negated test refuses NaN as well as negative numbers, and the upper bound keeps the
    // rounded value well inside the integer range. 12.5 becomes 13; -1 gives nothing.
    if (!(seconds >= 0) || seconds > 1e9) return std::nullopt;
    return static_cast<std::uint64_t>(std::llround(seconds));
}

bool is_web_address(const std::string& text) {
    return text.starts_with("https://") || text.starts_with("http://");
}

std::optional<PlaylistEntry> entry_of(const json& item, bool youtube) {
    if (!item.is_object()) return std::nullopt;
    const auto id = text_member(item, "id");
    if (!id) return std::nullopt;
    auto url = text_member(item, "url");
    if (!url && youtube) url = "https://www.youtube.com/watch?v=" + *id;
    if (!url || !is_web_address(*url)) return std::nullopt;
    return PlaylistEntry{*id, text_member(item, "title"), std::move(*url),
                         seconds_member(item, "duration")};
}

json optional_json(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

}  // namespace

std::optional<Playlist> playlist_from_dump(const json& dump, bool youtube) {
    if (!dump.is_object() || text_member(dump, "_type") != "playlist") return std::nullopt;
    const auto entries = dump.find("entries");
    if (entries == dump.end() || !entries->is_array()) return std::nullopt;
    Playlist playlist{text_member(dump, "title"), {}};
    for (const auto& item : *entries) {
        if (auto entry = entry_of(item, youtube)) playlist.entries.push_back(std::move(*entry));
    }
    return playlist;
}

json playlist_json(const Playlist& playlist) {
    auto entries = json::array();
    for (const auto& entry : playlist.entries) {
        entries.push_back({{"id", entry.id},
                           {"title", optional_json(entry.title)},
                           {"url", entry.url},
                           {"duration", entry.duration ? json(*entry.duration) : json(nullptr)}});
    }
    // nlohmann takes a braced list as an object when each element is a pair that begins with a
    // string, here and for the entries above.
    return {{"title", optional_json(playlist.title)}, {"entries", std::move(entries)}};
}

}  // namespace harvelo
