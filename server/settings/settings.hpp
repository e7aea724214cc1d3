#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace harvelo {

// Which yt-dlp releases an update installs: the project's stable ones, or its nightly builds for
// the weeks when the stable release lags behind the sites.
enum class YtdlpChannel { stable, nightly };

// What the user chose, as the service keeps it. Every member has its default when the user never
// chose: no sign-in, the proxy the environment names, no rate limit, stable releases, three
// downloads at once, the usual folders, and the save dialog for a file started alone.
struct Settings {
    // "BROWSER" or "BROWSER:PROFILE" as yt-dlp spells them ("firefox", "chrome:Profile 1").
    std::optional<std::string> cookies_from_browser;
    // The user's own cookies file (Netscape format), as an absolute path; yt-dlp is given a
    // private copy of it, never the file itself.
    std::optional<std::string> cookies_file;
    // Unset: the proxy the environment names; "none": no proxy at all; else the proxy's address.
    std::optional<std::string> proxy;
    // Bytes per second that a download may take.
    std::optional<std::uint64_t> rate_limit;
    YtdlpChannel ytdlp_channel = YtdlpChannel::stable;
    // How many links download at once.
    std::uint8_t parallel_downloads = 3;
    // Where files of the queue are saved, as an absolute path; unset: the user's Music folder for
    // audio, Videos for video.
    std::optional<std::string> save_folder;
    // Whether a file started alone is saved through the save dialog rather than into the folder.
    bool ask_where_to_save = true;

    bool operator==(const Settings&) const = default;
};

// A refused change: the key it names and why, in the user's words.
struct SettingsRefusal {
    std::string key;
    std::string message;
};

// The browsers whose sign-in yt-dlp can read here, by the names it uses.
inline constexpr const char* known_browsers[] = {"firefox", "chromium", "chrome", "brave",
                                                 "vivaldi", "edge",     "opera"};

// The fewest and the most downloads that may run at once.
inline constexpr std::uint8_t min_parallel_downloads = 1;
inline constexpr std::uint8_t max_parallel_downloads = 8;

// The settings as the JSON object of the service's answers and of its file.
nlohmann::json settings_json(const Settings& settings);

// `settings` with the keys of `changes` (a JSON object) set, each checked; the first unknown key
// or bad value refuses the whole change. Choosing a browser's sign-in drops a cookies file and
// the other way round; choosing both at once is refused.
std::expected<Settings, SettingsRefusal> changed_settings(Settings settings,
                                                          const nlohmann::json& changes);

}  // namespace harvelo
