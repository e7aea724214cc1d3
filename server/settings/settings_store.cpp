#include "settings/settings_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/fd.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "settings/cookies_file.hpp"
#include "sys/opened_file.hpp"
#include "sys/paths.hpp"
#include "sys/private_dir.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A settings file is a few hundred bytes; anything much larger is not one of ours.
constexpr std::uint64_t max_settings_bytes = 64 * 1024;

// The settings a file holds; keys this version does not know are left out, so that a file
// written by a later version still gives what it can.
std::optional<Settings> parse_settings(const std::string& text) {
    const auto value = json::parse(text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    const auto known = settings_json(Settings{});
    json changes = json::object();
    for (const auto& [key, member] : value.items()) {
        if (known.contains(key)) changes[key] = member;
    }
    // A file never names both sign-ins; one that does was not written by the service.
    auto settings = changed_settings(Settings{}, changes);
    if (!settings) return std::nullopt;
    return *settings;
}

// Moves an unreadable settings file aside, so that the user's earlier choices can still be
// found, and says so in the log.
void move_aside(const fs::path& file) {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    const auto aside = file.string() + ".corrupt-" + stamp;
    std::error_code ec;
    fs::rename(file, aside, ec);
    log_line(ec ? "The settings file " + file.string() +
                      " could not be read; the default settings are used."
                : "The settings file could not be read; it was moved to " + aside +
                      " and the default settings are used.");
}

// The settings in `file`: the defaults when there is none, and when it cannot be read as
// settings (a pipe or a folder in its place included, which is never waited on), after moving it
// aside.
Settings load_settings(const fs::path& file) {
    if (file.empty()) return {};
    const auto read = read_regular_file(file, Links::follow, max_settings_bytes);
    if (!read && read.error() == OpenFailure::missing) return {};
    if (read) {
        if (auto settings = parse_settings(*read)) return *settings;
    }
    move_aside(file);
    return {};
}

std::unexpected<SettingsRefusal> not_saved(const fs::path& file) {
    return std::unexpected(
        SettingsRefusal{"", "The settings could not be saved in " + file.parent_path().string()});
}

// Takes the lock that orders the changes of every service sharing `file`, in its folder (made
// private first); it is held until the descriptor is closed.
std::expected<UniqueFd, SettingsRefusal> lock_settings(const fs::path& file) {
    std::error_code ec;
    fs::create_directories(file.parent_path().parent_path(), ec);
    if (!ensure_private_dir(file.parent_path())) return not_saved(file);
    const auto lock_file = file.parent_path() / "settings.lock";
    UniqueFd lock{::open(lock_file.c_str(),
                         O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600)};
    if (lock.get() < 0) return not_saved(file);
    while (flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return not_saved(file);
    }
    return lock;
}

std::expected<void, SettingsRefusal> write_settings(const fs::path& file,
                                                    const Settings& settings) {
    if (!replace_file(file, dump_json(settings_json(settings)) + "\n", true)) {
        return not_saved(file);
    }
    return {};
}

bool lists_choice(const std::vector<FoundBrowser>& browsers, const std::string& choice) {
    return std::ranges::any_of(browsers, [&](const FoundBrowser& found) {
        return found.browser == choice ||
               std::ranges::any_of(found.profiles, [&](const BrowserProfile& profile) {
                   return profile.choice == choice;
               });
    });
}

}  // namespace

SettingsFiles user_settings_files() {
    const auto config = xdg_base_dir("XDG_CONFIG_HOME", ".config");
    const auto data = xdg_base_dir("XDG_DATA_HOME", ".local/share");
    if (config.empty() || data.empty()) return {};
    return {config / "harvelo" / "settings.json", data / "harvelo" / "private" / "cookies.txt",
            home_dir(), config};
}

SettingsStore::SettingsStore(SettingsFiles files)
    : files_{std::move(files)}, settings_{load_settings(files_.settings)} {}

Settings SettingsStore::current() const {
    const std::scoped_lock lock{reading_};
    return settings_;
}

std::optional<fs::path> SettingsStore::cookies_copy() const {
    if (!current().cookies_file || files_.cookies_copy.empty()) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(files_.cookies_copy, ec)) return std::nullopt;
    return files_.cookies_copy;
}

std::vector<FoundBrowser> SettingsStore::browsers() const {
    return find_browsers(files_.home, files_.config);
}

std::expected<Settings, SettingsRefusal> SettingsStore::change(const json& changes) {
    const std::scoped_lock one_change{changing_};
    UniqueFd lock;
    if (!files_.settings.empty()) {
        auto locked = lock_settings(files_.settings);
        if (!locked) return std::unexpected(std::move(locked.error()));
        lock = std::move(*locked);
    }
    // Another service sharing the file may have changed it since this one last read it.
    const auto before = files_.settings.empty() ? current() : load_settings(files_.settings);
    auto after = changed_settings(before, changes);
    if (!after) return after;
    if (auto listed = check_browser_choice(before, *after); !listed) {
        return std::unexpected(std::move(listed.error()));
    }
    if (auto followed = follow_cookies_choice(before, *after); !followed) {
        return std::unexpected(std::move(followed.error()));
    }
    if (!files_.settings.empty()) {
        if (auto written = write_settings(files_.settings, *after); !written) {
            std::error_code ec;
            if (after->cookies_file && !before.cookies_file) fs::remove(files_.cookies_copy, ec);
            return std::unexpected(std::move(written.error()));
        }
    }
    const std::scoped_lock reading{reading_};
    settings_ = *after;
    return *after;
}

// A browser's sign-in newly chosen must be one that GET /settings/browsers lists: any other
// text would have yt-dlp read a profile folder of the requester's choosing.
std::expected<void, SettingsRefusal> SettingsStore::check_browser_choice(
    const Settings& before, const Settings& after) const {
    const auto& choice = after.cookies_from_browser;
    if (!choice || choice == before.cookies_from_browser || lists_choice(browsers(), *choice)) {
        return {};
    }
    return std::unexpected(SettingsRefusal{
        "cookiesFromBrowser", "Choose one of the browsers on this computer, or none."});
}

// A cookies file named in a change is copied afresh, even the same one (the user may have
// exported it again); a copy no longer chosen is removed.
std::expected<void, SettingsRefusal> SettingsStore::follow_cookies_choice(const Settings& before,
                                                                          const Settings& after) {
    if (after.cookies_file) {
        if (files_.cookies_copy.empty()) {
            return std::unexpected(
                SettingsRefusal{"cookiesFile", "There is no private folder to keep cookies in."});
        }
        return copy_cookies_file(*after.cookies_file, files_.cookies_copy);
    }
    if (before.cookies_file && !files_.cookies_copy.empty()) {
        std::error_code ec;
        fs::remove(files_.cookies_copy, ec);
    }
    return {};
}

}  // namespace harvelo
