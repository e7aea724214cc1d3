#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "base/guarded.hpp"

namespace harvelo {

// What a staged file was made from, kept for the history of saved files.
struct FileOrigin {
    std::string source;  // the link, or the name of the user's file
    std::string title;
    std::string format;                     // the output format: "mp3", "mp4"...
    std::optional<std::uint64_t> duration;  // whole seconds, when known
};

struct DownloadEntry {
    std::filesystem::path path;
    std::chrono::steady_clock::time_point expires_at;
    FileOrigin origin;
};

// Finished files waiting to be fetched or saved, by download id. Each staged file lies in its
// own private subfolder of the downloads folder; registrations expire after 30 minutes, and the
// next registry operation after that deletes the file with its subfolder.
class DownloadRegistry {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds lifetime{1800};

    explicit DownloadRegistry(std::filesystem::path folder,
                              Clock clock = &std::chrono::steady_clock::now);

    // Moves `source` into a new subfolder under `file_name` and registers it with its origin;
    // gives the download id, or the error of the step that failed. On failure the source is
    // deleted and nothing is registered.
    [[nodiscard]] std::expected<std::string, std::error_code> stage_file(
        const std::filesystem::path& source, std::string_view file_name, FileOrigin origin = {});
    // The path of a registered, unexpired id; the entry stays.
    std::optional<std::filesystem::path> peek_download(std::string_view id);
    // The entry of a registered, unexpired id; the entry ends.
    [[nodiscard]] std::optional<DownloadEntry> take_download(std::string_view id);
    // Registers a taken entry again under its id, with its expiry unchanged: a save that failed
    // leaves the file to be saved elsewhere. False when the registry is unusable.
    bool return_download(std::string id, DownloadEntry entry);
    // Forgets a registered id and deletes its file with its subfolder.
    void discard_download(std::string_view id);
    // Forgets expired entries and deletes their files and subfolders.
    void cleanup_downloads();

    const std::filesystem::path& folder() const { return folder_; }

  private:
    struct Hash : std::hash<std::string_view> {
        using is_transparent = void;
    };
    using EntryMap = std::unordered_map<std::string, DownloadEntry, Hash, std::equal_to<>>;

    // Deletes a staged file and the subfolder it was staged in.
    void remove_staged(const std::filesystem::path& path) const;
    [[nodiscard]] std::expected<std::filesystem::path, std::error_code> move_into_new_subfolder(
        const std::filesystem::path& source, std::string_view file_name);

    std::filesystem::path folder_;
    Clock clock_;
    Guarded<EntryMap> entries_;
};

}  // namespace harvelo
