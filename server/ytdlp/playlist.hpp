#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace harvelo {

// One video of a playlist as its flat answer lists it.
struct PlaylistEntry {
    std::string id;
    std::optional<std::string> title;
    std::string url;
    std::optional<std::uint64_t> duration;  // whole seconds
};

struct Playlist {
    std::optional<std::string> title;
    std::vector<PlaylistEntry> entries;
};

// The playlist of yt-dlp's flat answer (as read_slim_dump keeps it): nothing when the answer is
// not a playlist. An entry without an address gets YouTube's watch address of its id when
// `youtube`, else it is left out, as is one without an id or with an address that is not http
// or https.
std::optional<Playlist> playlist_from_dump(const nlohmann::json& dump, bool youtube);

// {"title": ..., "entries": [{"id", "title", "url", "duration"}...]}, absent values as null.
nlohmann::json playlist_json(const Playlist& playlist);

}  // namespace harvelo
