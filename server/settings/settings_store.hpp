#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "settings/browsers.hpp"
#include "settings/settings.hpp"

namespace harvelo {

// Where the settings live: their file (mode 0600; changes are ordered by a lock on the file
// "settings.lock" beside it), and the private copy of a chosen cookies file that yt-dlp is given
// (mode 0600, in a folder of mode 0700). Empty paths keep the settings in memory only, with no
// cookies file. The browsers whose sign-in may be chosen are looked for in the home folder
// `home` and the configuration folder `config` (see find_browsers); empty: none.
struct SettingsFiles {
    std::filesystem::path settings;
    std::filesystem::path cookies_copy;
    std::filesystem::path home;
    std::filesystem::path config;
};

// The files of the user's own settings: $XDG_CONFIG_HOME/harvelo/settings.json, the cookies
// copy in $XDG_DATA_HOME/harvelo/private, and the user's browsers; empty when the user has no
// home.
SettingsFiles user_settings_files();

// The settings of one service, read at its start and at each change, and written whole at each
// change. Services sharing the file each make a change by reading the file, changing it and
// writing it while they hold its lock, so that no change of one is lost by another. Reads are
// safe from any thread and never wait on the disk.
class SettingsStore {
  public:
    // Reads the settings file. A file that cannot be read as settings is moved aside (with the
    // time in its name) and the defaults are used, with a line in the log.
    explicit SettingsStore(SettingsFiles files);

    Settings current() const;

    // The private copy of the chosen cookies file, when one is chosen and its copy is in place.
    std::optional<std::filesystem::path> cookies_copy() const;

    // The browsers found whose sign-in may be chosen. Blocks on the disk.
    std::vector<FoundBrowser> browsers() const;

    // Applies `changes` (see `changed_settings`) to the settings the file holds now, refuses a
    // browser's sign-in that `browsers` does not list (by its name or one of its profiles), copies
    // a newly chosen cookies file, removes the copy of one no longer chosen, and writes the file;
    // nothing changes when any of it fails. Blocks on the disk: run it away from the threads that
    // serve connections.
    std::expected<Settings, SettingsRefusal> change(const nlohmann::json& changes);

  private:
    std::expected<void, SettingsRefusal> check_browser_choice(const Settings& before,
                                                              const Settings& after) const;
    std::expected<void, SettingsRefusal> follow_cookies_choice(const Settings& before,
                                                               const Settings& after);

    SettingsFiles files_;
    std::mutex changing_;
    mutable std::mutex reading_;
    Settings settings_;
};

}  // namespace harvelo
