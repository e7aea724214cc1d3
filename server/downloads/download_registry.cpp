/*
 * Keeps finished files on disk and a map from download ids to their paths. stage_file moves a file
 * into place before registering it, so an id never precedes its file; peek_download and
 * take_download then look the id up. No timer runs: these three call cleanup_downloads first,
 * before entering entries_.with themselves, because the cleanup enters it too.
 */
#include "download_registry.hpp"

#include <vector>

#include "../paths.hpp"
#include "../private_dir.hpp"
#include "../uuid.hpp"
#include "move_file.hpp"

namespace harvelo {

DownloadRegistry::DownloadRegistry(std::filesystem::path folder, Clock clock)
    : folder_{std::move(folder)}, clock_{std::move(clock)} {}

std::optional<std::filesystem::path> DownloadRegistry::move_into_new_subfolder(
    const std::filesystem::path& source, std::string_view file_name) {
    std::error_code ec;
    // Only the parents are made here; folder_ itself is left to ensure_private_dir, whose result
    // decides whether the move goes on.
    std::filesystem::create_directories(folder_.parent_path(), ec);
    if (!ensure_private_dir(folder_)) return std::nullopt;
    // A new subfolder for each file lets two files carry the same name.
    const auto subfolder = folder_ / new_uuid_v4();
    if (!create_private_dir(subfolder)) return std::nullopt;
    auto destination = subfolder / file_name;
    if (!move_file(source, destination)) return std::nullopt;
    return destination;
}

std::optional<std::string> DownloadRegistry::stage_file(const std::filesystem::path& source,
                                                        std::string_view file_name) {
    auto destination = move_into_new_subfolder(source, file_name);
    if (!destination) {
        std::error_code ignored;
        std::filesystem::remove(source, ignored);
        return std::nullopt;
    }
    cleanup_downloads();
    std::string id = new_uuid_v4();
    // The key is a copy because it is moved into the map while `id` is still to be returned.
    std::string key = id;
    DownloadEntry entry{std::move(*destination), clock_() + lifetime};
    const bool registered = entries_.with(
        [&](EntryMap& entries) { entries.insert_or_assign(std::move(key), std::move(entry)); });
    if (!registered) return std::nullopt;
    return id;
}

std::optional<std::filesystem::path> DownloadRegistry::peek_download(std::string_view id) {
    cleanup_downloads();
    auto found = entries_.with([&](EntryMap& entries) -> std::optional<std::filesystem::path> {
        auto it = entries.find(id);
        if (it == entries.end()) return std::nullopt;
        return it->second.path;
    });
    // An empty result at either level, from `with` or from the lookup, becomes nullopt.
    return found ? std::move(*found) : std::nullopt;
}

std::optional<std::filesystem::path> DownloadRegistry::take_download(std::string_view id) {
    cleanup_downloads();
    auto found = entries_.with([&](EntryMap& entries) -> std::optional<std::filesystem::path> {
        auto it = entries.find(id);
        if (it == entries.end()) return std::nullopt;
        // The path is moved out before erase destroys the entry. The file stays on disk, and with
        // its entry gone no later cleanup deletes it.
        auto path = std::move(it->second.path);
        entries.erase(it);
        return path;
    });
    return found ? std::move(*found) : std::nullopt;
}

void DownloadRegistry::cleanup_downloads() {
    const auto now = clock_();
    std::vector<std::filesystem::path> expired;
    entries_.with([&](EntryMap& entries) {
        std::erase_if(entries, [&](auto& entry) {
            // An entry ends at its exact expiry time: one staged at 0 s is still there at 1799 s
            // and gone at 1800 s.
            if (entry.second.expires_at > now) return false;
            expired.push_back(std::move(entry.second.path));
            return true;
        });
    });
    // The disk is freed outside the lock: the file and the subfolder it was staged in.
    for (const auto& path : expired) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        // Only a folder directly inside folder_ is removed, and remove leaves it alone unless it
        // is empty.
        if (path.parent_path().parent_path() == folder_) {
            std::filesystem::remove(path.parent_path(), ignored);
        }
    }
}

std::filesystem::path downloads_folder() { return system_temp_dir() / "harvelo-downloads"; }

DownloadRegistry& download_registry() {
    static DownloadRegistry registry{downloads_folder()};
    return registry;
}

}  // namespace harvelo
