/*
 * Keeps finished files on disk together with a table of ids that lead to them. A file is moved
 * into a subfolder of its own and then registered; it leaves by being taken, discarded or expired.
 * No timer runs here: staging, peeking, taking and discarding each sweep out expired entries as
 * they go. The table is reached only through its guard, and files are moved and deleted outside
 * it.
 */
#include "state/download_registry.hpp"

#include <vector>

#include "base/uuid.hpp"
#include "downloads/move_file.hpp"
#include "sys/private_dir.hpp"
#include "sys/work_folder.hpp"

namespace harvelo {

DownloadRegistry::DownloadRegistry(std::filesystem::path folder, Clock clock)
    : folder_{std::move(folder)}, clock_{std::move(clock)} {}

std::expected<std::filesystem::path, std::error_code> DownloadRegistry::move_into_new_subfolder(
    const std::filesystem::path& source, std::string_view file_name) {
    std::error_code ignored;
    std::filesystem::create_directories(folder_.parent_path(), ignored);
    if (auto folder = ensure_private_dir(folder_); !folder) return std::unexpected(folder.error());
    // A fresh subfolder for each file lets two files of the same name wait side by side.
    const auto subfolder = folder_ / new_uuid_v4();
    if (auto created = create_private_dir(subfolder); !created) {
        return std::unexpected(created.error());
    }
    auto destination = subfolder / file_name;
    if (auto moved = move_file(source, destination); !moved) {
        std::filesystem::remove(subfolder, ignored);
        return std::unexpected(moved.error());
    }
    return destination;
}

std::expected<std::string, std::error_code> DownloadRegistry::stage_file(
    const std::filesystem::path& source, std::string_view file_name, FileOrigin origin) {
    auto destination = move_into_new_subfolder(source, file_name);
    if (!destination) {
        std::error_code ignored;
        std::filesystem::remove(source, ignored);
        return std::unexpected(destination.error());
    }
    cleanup_downloads();
    std::string id = new_uuid_v4();
    if (!return_download(
            id, DownloadEntry{std::move(*destination), clock_() + lifetime, std::move(origin)})) {
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    }
    return id;
}

std::optional<std::filesystem::path> DownloadRegistry::peek_download(std::string_view id) {
    // The sweep must come first, because the lookup below does not test the expiry itself.
    cleanup_downloads();
    auto found = entries_.with([&](EntryMap& entries) -> std::optional<std::filesystem::path> {
        auto it = entries.find(id);
        if (it == entries.end()) return std::nullopt;
        return it->second.path;
    });
    return found ? std::move(*found) : std::nullopt;
}

std::optional<DownloadEntry> DownloadRegistry::take_download(std::string_view id) {
    cleanup_downloads();
    // The result is nested: the outer optional comes from the guard, the inner one from the
    // lookup. The caller gets nullopt when either is empty.
    auto found = entries_.with([&](EntryMap& entries) -> std::optional<DownloadEntry> {
        auto it = entries.find(id);
        if (it == entries.end()) return std::nullopt;
        auto entry = std::move(it->second);
        entries.erase(it);
        return entry;
    });
    return found ? std::move(*found) : std::nullopt;
}

bool DownloadRegistry::return_download(std::string id, DownloadEntry entry) {
    return entries_.with(
        [&](EntryMap& entries) { entries.insert_or_assign(std::move(id), std::move(entry)); });
}

void DownloadRegistry::discard_download(std::string_view id) {
    // Taking the entry first ends the id before its file is deleted, so no later lookup can hand
    // out a path that is about to vanish.
    if (auto entry = take_download(id)) remove_staged(entry->path);
}

void DownloadRegistry::remove_staged(const std::filesystem::path& path) const {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    // The parent is removed only when it lies directly in the downloads folder, so a path from
    // elsewhere never costs its folder. The call removes a folder only if it is empty.
    if (path.parent_path().parent_path() == folder_) {
        std::filesystem::remove(path.parent_path(), ignored);
    }
}

void DownloadRegistry::cleanup_downloads() {
    const auto now = clock_();
    std::vector<std::filesystem::path> expired;
    entries_.with([&](EntryMap& entries) {
        std::erase_if(entries, [&](auto& entry) {
            // The moment of expiry counts as expired: an entry registered at second 0 is kept at
            // 1799 and dropped at 1800.
            if (entry.second.expires_at > now) return false;
            expired.push_back(std::move(entry.second.path));
            return true;
        });
    });
    // The disk is freed outside the lock: the file and the subfolder it was staged in.
    for (const auto& path : expired) remove_staged(path);
}

}  // namespace harvelo
