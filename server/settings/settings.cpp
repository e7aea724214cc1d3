/*
 * Turns settings into JSON and applies JSON changes to them. A change goes from changed_settings
 * through set_one to the setter for its key, which checks the JSON type and the value before it
 * writes to the working copy; the first refusal ends the work. SettingsStore uses this path both
 * for new changes and for loading its file, so a rule made stricter here also decides whether an
 * existing settings file still loads.
 */
#include "settings/settings.hpp"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "url/url.hpp"

namespace harvelo {
namespace {

using nlohmann::json;
using Refused = std::unexpected<SettingsRefusal>;

// The most a rate limit may say: a terabyte per second is no limit at all.
constexpr std::uint64_t max_rate_limit = 1'000'000'000'000;

Refused refuse(std::string_view key, std::string_view message) {
    return Refused{SettingsRefusal{std::string{key}, std::string{message}}};
}

bool has_control_character(std::string_view text) {
    // The parameter is unsigned because a plain char may be signed: the bytes of a non-ASCII UTF-8
    // name would then be negative, count as below 0x20 and be refused.
    return std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// "BROWSER" or "BROWSER:PROFILE": a browser yt-dlp reads here and, when given, a profile name or
// folder; no keyring ("+") or container ("::") part, which yt-dlp would read out of the profile.
bool is_browser_choice(std::string_view text) {
    const auto colon = text.find(':');
    // Without a colon, find gives npos and substr takes the whole text, so "firefox" is looked up
    // as it stands. The match is exact, which is why a "+" part after the browser's name is
    // refused.
    const auto browser = text.substr(0, colon);
    if (std::ranges::find(known_browsers, browser) == std::end(known_browsers)) return false;
    if (colon == std::string_view::npos) return true;
    const auto profile = text.substr(colon + 1);
    // The first colon is already cut off, so "chrome::x" arrives here as ":x"; the search for "::"
    // misses that, and the test for a leading colon catches it. "chrome:Profile 1" passes, and
    // "chrome:" is refused for its empty profile.
    return !profile.empty() && profile.find("::") == std::string_view::npos &&
           !profile.starts_with(':') && !has_control_character(profile);
}

std::optional<std::string> optional_text(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

std::expected<void, SettingsRefusal> set_browser(Settings& settings, const json& value) {
    // Null clears this choice alone and leaves a cookies file in place; only a real choice of
    // browser drops the file.
    if (value.is_null()) {
        settings.cookies_from_browser.reset();
        return {};
    }
    const auto text = optional_text(value);
    if (!text || !is_browser_choice(*text)) {
        return refuse("cookiesFromBrowser",
                      "Choose one of the browsers on this computer, or none.");
    }
    settings.cookies_from_browser = *text;
    settings.cookies_file.reset();
    return {};
}

// A path setting's new value: null clears it, else a full path without control characters.
std::expected<std::optional<std::string>, SettingsRefusal> full_path_or_null(
    const json& value, std::string_view key, std::string_view message) {
    // The result has three states: a refusal, an empty optional for "clear it", and a path.
    // Callers must test the outer value before they look at the inner one.
    if (value.is_null()) return std::nullopt;
    const auto text = optional_text(value);
    if (!text || !std::filesystem::path{*text}.is_absolute() || has_control_character(*text)) {
        return refuse(key, message);
    }
    return text;
}

std::expected<void, SettingsRefusal> set_cookies_file(Settings& settings, const json& value) {
    auto path =
        full_path_or_null(value, "cookiesFile", "The cookies file must be given by its full path.");
    if (!path) return Refused{std::move(path.error())};
    // A null path must not drop the browser: {"cookiesFromBrowser": "firefox", "cookiesFile":
    // null} has to end with firefox chosen, whichever key is applied first.
    if (*path) settings.cookies_from_browser.reset();
    settings.cookies_file = std::move(*path);
    return {};
}

// A proxy's address: http, https or socks, with a host and nothing of a user's own; a password
// would otherwise lie in the settings file in the clear.
bool is_proxy_address(std::string_view text) {
    const auto url = parse_url(text);
    if (!url || !url->host || url->host->empty()) return false;
    static constexpr std::string_view schemes[] = {"http",    "https",  "socks4",
                                                   "socks4a", "socks5", "socks5h"};
    return std::ranges::find(schemes, url->scheme) != std::end(schemes) && url->username.empty() &&
           url->password.empty();
}

std::expected<void, SettingsRefusal> set_proxy(Settings& settings, const json& value) {
    const auto text = optional_text(value);
    if (value.is_null()) {
        settings.proxy.reset();
    } else if (text && (*text == "none" || is_proxy_address(*text))) {
        settings.proxy = *text;
    } else {
        return refuse("proxy",
                      "The proxy must be an http, https or socks address without a user name, "
                      "or \"none\".");
    }
    return {};
}

std::expected<void, SettingsRefusal> set_rate_limit(Settings& settings, const json& value) {
    // The type is tested before the number is read. Negative numbers and fractions are not
    // unsigned JSON numbers, so -1 and 1.5 are refused, as is 0; null is the way to say "no
    // limit".
    if (value.is_null()) {
        settings.rate_limit.reset();
    } else if (value.is_number_unsigned() && value.get<std::uint64_t>() > 0 &&
               value.get<std::uint64_t>() <= max_rate_limit) {
        settings.rate_limit = value.get<std::uint64_t>();
    } else {
        return refuse("rateLimit", "The rate limit must be a whole number of bytes per second.");
    }
    return {};
}

std::expected<void, SettingsRefusal> set_channel(Settings& settings, const json& value) {
    const auto text = optional_text(value);
    // An empty optional equals no string, so a value that is not text falls through to the
    // refusal. That includes null: this setting has no unset state.
    if (text == "stable") {
        settings.ytdlp_channel = YtdlpChannel::stable;
    } else if (text == "nightly") {
        settings.ytdlp_channel = YtdlpChannel::nightly;
    } else {
        return refuse("ytdlpChannel", "The yt-dlp channel must be \"stable\" or \"nightly\".");
    }
    return {};
}

std::expected<void, SettingsRefusal> set_parallel_downloads(Settings& settings, const json& value) {
    // The range is checked at 64 bits, before the value is narrowed. Cast first, 257 would become
    // 1 and pass.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() < min_parallel_downloads ||
        value.get<std::uint64_t>() > max_parallel_downloads) {
        return refuse("parallelDownloads", "Downloads at once must be a whole number from 1 to 8.");
    }
    settings.parallel_downloads = static_cast<std::uint8_t>(value.get<std::uint64_t>());
    return {};
}

std::expected<void, SettingsRefusal> set_save_folder(Settings& settings, const json& value) {
    auto path = full_path_or_null(value, "saveFolder",
                                  "The folder to save to must be given by its full path.");
    if (!path) return Refused{std::move(path.error())};
    settings.save_folder = std::move(*path);
    return {};
}

std::expected<void, SettingsRefusal> set_ask_where_to_save(Settings& settings, const json& value) {
    if (!value.is_boolean()) {
        return refuse("askWhereToSave", "Asking where to save must be on (true) or off (false).");
    }
    settings.ask_where_to_save = value.get<bool>();
    return {};
}

std::expected<void, SettingsRefusal> set_one(Settings& settings, std::string_view key,
                                             const json& value) {
    if (key == "cookiesFromBrowser") return set_browser(settings, value);
    if (key == "cookiesFile") return set_cookies_file(settings, value);
    if (key == "proxy") return set_proxy(settings, value);
    if (key == "rateLimit") return set_rate_limit(settings, value);
    if (key == "ytdlpChannel") return set_channel(settings, value);
    if (key == "parallelDownloads") return set_parallel_downloads(settings, value);
    if (key == "saveFolder") return set_save_folder(settings, value);
    if (key == "askWhereToSave") return set_ask_where_to_save(settings, value);
    // An unknown key is refused rather than skipped, so a caller that must tolerate one has to
    // filter it out beforehand.
    return refuse(key, "There is no setting called \"" + std::string{key} + "\".");
}

json optional_json(const std::optional<std::string>& value) {
    return value ? json(*value) : json(nullptr);
}

}  // namespace

json settings_json(const Settings& settings) {
    return {
        {"cookiesFromBrowser", optional_json(settings.cookies_from_browser)},
        {"cookiesFile", optional_json(settings.cookies_file)},
        {"proxy", optional_json(settings.proxy)},
        {"rateLimit", settings.rate_limit ? json(*settings.rate_limit) : json(nullptr)},
        {"ytdlpChannel", settings.ytdlp_channel == YtdlpChannel::nightly ? "nightly" : "stable"},
        {"parallelDownloads", settings.parallel_downloads},
        {"saveFolder", optional_json(settings.save_folder)},
        {"askWhereToSave", settings.ask_where_to_save},
    };
}

// The settings are taken by value, so a refusal halfway through the keys leaves the caller's own
// settings untouched.
std::expected<Settings, SettingsRefusal> changed_settings(Settings settings, const json& changes) {
    if (!changes.is_object()) return refuse("", "The settings must be a JSON object.");
    // Checked before any setter runs, since each sign-in's setter clears the other and the key
    // applied last would quietly win. The contains tests come first because operator[] on a const
    // object must not be given a missing key.
    const auto both_sign_ins =
        changes.contains("cookiesFromBrowser") && changes.contains("cookiesFile") &&
        !changes["cookiesFromBrowser"].is_null() && !changes["cookiesFile"].is_null();
    if (both_sign_ins) {
        return refuse("cookiesFile", "Choose either a browser's sign-in or a cookies file.");
    }
    for (const auto& [key, value] : changes.items()) {
        if (auto set = set_one(settings, key, value); !set) return Refused{std::move(set.error())};
    }
    return settings;
}

}  // namespace harvelo
