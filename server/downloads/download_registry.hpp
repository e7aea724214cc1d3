#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "../guarded.hpp"

namespace harvelo {

struct DownloadEntry {
    std::filesystem::path path;
    std::chrono::steady_clock::time_point expires_at;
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

    // Moves `source` into a new subfolder under `file_name` and registers it. On failure the
    // source is deleted and nothing is registered.
    std::optional<std::string> stage_file(const std::filesystem::path& source,
                                          std::string_view file_name);
    // The path of a registered, unexpired id; the entry stays.
    std::optional<std::filesystem::path> peek_download(std::string_view id);
    // The path of a registered, unexpired id; the entry ends.
    std::optional<std::filesystem::path> take_download(std::string_view id);
    // Forgets expired entries and deletes their files and subfolders.
    void cleanup_downloads();

    const std::filesystem::path& folder() const { return folder_; }

  private:
    struct Hash : std::hash<std::string_view> {
        using is_transparent = void;
    };
    using EntryMap = std::unordered_map<std::string, DownloadEntry, Hash, std::equal_to<>>;

    std::optional<std::filesystem::path> move_into_new_subfolder(
        const std::filesystem::path& source, std::string_view file_name);

    std::filesystem::path folder_;
    Clock clock_;
    Guarded<EntryMap> entries_;
};

// The folder of finished files: "harvelo-downloads" in the system temporary directory.
std::filesystem::path downloads_folder();

// The process-wide registry of finished files.
DownloadRegistry& download_registry();

}  // namespace harvelo
