#include "settings/settings_store.hpp"

#include <time.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/atomic_file.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "settings/cookies_file.hpp"
#include "sys/paths.hpp"
#include "sys/private_dir.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A settings file is a few hundred bytes; anything much larger is not one of ours.
constexpr std::streamsize max_settings_bytes = 64 * 1024;

enum class FileState { missing, unreadable, read };

struct ReadFile {
    FileState state = FileState::missing;
    std::string text;
};

ReadFile read_small_file(const fs::path& file) {
    std::ifstream in{file, std::ios::binary};
    if (!in) {
        std::error_code ec;
        const auto state = fs::symlink_status(file, ec).type();
        const bool missing = state == fs::file_type::not_found;
        return {missing ? FileState::missing : FileState::unreadable, {}};
    }
    std::string text(static_cast<std::size_t>(max_settings_bytes) + 1, '\0');
    in.read(text.data(), max_settings_bytes + 1);
    if (in.bad() || in.gcount() > max_settings_bytes) return {FileState::unreadable, {}};
    text.resize(static_cast<std::size_t>(in.gcount()));
    return {FileState::read, std::move(text)};
}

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

Settings load_settings(const fs::path& file) {
    if (file.empty()) return {};
    const auto read = read_small_file(file);
    if (read.state == FileState::missing) return {};
    if (read.state == FileState::read) {
        if (auto settings = parse_settings(read.text)) return *settings;
    }
    move_aside(file);
    return {};
}

std::expected<void, SettingsRefusal> write_settings(const fs::path& file,
                                                    const Settings& settings) {
    const auto refused = std::unexpected(
        SettingsRefusal{"", "The settings could not be saved in " + file.parent_path().string()});
    std::error_code ec;
    fs::create_directories(file.parent_path().parent_path(), ec);
    if (!ensure_private_dir(file.parent_path())) return refused;
    if (!replace_file(file, dump_json(settings_json(settings)) + "\n", true)) return refused;
    return {};
}

}  // namespace

SettingsFiles user_settings_files() {
    const auto config = xdg_base_dir("XDG_CONFIG_HOME", ".config");
    const auto data = xdg_base_dir("XDG_DATA_HOME", ".local/share");
    if (config.empty() || data.empty()) return {};
    return {config / "harvelo" / "settings.json", data / "harvelo" / "private" / "cookies.txt"};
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

std::expected<Settings, SettingsRefusal> SettingsStore::change(const json& changes) {
    const std::scoped_lock one_change{changing_};
    const auto before = current();
    auto after = changed_settings(before, changes);
    if (!after) return after;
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
    const std::scoped_lock lock{reading_};
    settings_ = *after;
    return *after;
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
