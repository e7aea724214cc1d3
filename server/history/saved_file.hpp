#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace harvelo {

// A file the user saved: where it came from (the link, or the local file's name), its title and
// format ("mp3", "mp4"...), where it was saved and its size in bytes, and its length in whole
// seconds when known.
struct SavedFile {
    std::string source;
    std::string title;
    std::string format;
    std::string path;
    std::uint64_t size = 0;
    std::optional<std::uint64_t> duration;
};

// A saved file as the history keeps it: its id and when it was saved, in ISO 8601 UTC
// ("2026-12-17T01:02:03Z").
struct HistoryEntry {
    std::int64_t id = 0;
    SavedFile file;
    std::string saved_at;
};

// A saved file recorded and waiting to be written, with the time of its save in unix seconds.
struct RecordedFile {
    SavedFile file;
    std::int64_t saved_at = 0;
};

}  // namespace harvelo
