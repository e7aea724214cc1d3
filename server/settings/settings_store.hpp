#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "settings/settings.hpp"

namespace harvelo {

// Where the settings live: their file (mode 0600), and the private copy of a chosen cookies file
// that yt-dlp is given (mode 0600, in a folder of mode 0700). Empty paths keep the settings in
// memory only, with no cookies file.
struct SettingsFiles {
    std::filesystem::path settings;
    std::filesystem::path cookies_copy;
};

// The files of the user's own settings: $XDG_CONFIG_HOME/harvelo/settings.json, and the cookies
// copy in $XDG_DATA_HOME/harvelo/private; empty when the user has no home.
SettingsFiles user_settings_files();

// The settings of one service, read once at its start and written whole at each change. Reads are
// safe from any thread and never wait on the disk.
class SettingsStore {
  public:
    // Reads the settings file. A file that cannot be read as settings is moved aside (with the
    // time in its name) and the defaults are used, with a line in the log.
    explicit SettingsStore(SettingsFiles files);

    Settings current() const;

    // The private copy of the chosen cookies file, when one is chosen and its copy is in place.
    std::optional<std::filesystem::path> cookies_copy() const;

    // Applies `changes` (see `changed_settings`), copies a newly chosen cookies file, removes the
    // copy of one no longer chosen, and writes the file; nothing changes when any of it fails.
    // Blocks on the disk: run it away from the threads that serve connections.
    std::expected<Settings, SettingsRefusal> change(const nlohmann::json& changes);

  private:
    std::expected<void, SettingsRefusal> follow_cookies_choice(const Settings& before,
                                                               const Settings& after);

    SettingsFiles files_;
    std::mutex changing_;
    mutable std::mutex reading_;
    Settings settings_;
};

}  // namespace harvelo
