/*
 * Looks through the profile folders of Firefox and the Chromium family for cookie files and lists
 * the browsers that have some. Each root folder goes through profile_folders with a test for that
 * browser's cookie files, and the matches become names and yt-dlp choices. Errors from the file
 * system are not reported: what cannot be read counts as absent.
 */
#include "settings/browsers.hpp"

#include <algorithm>
#include <string_view>

namespace harvelo {
namespace {

namespace fs = std::filesystem;

struct BrowserPlace {
    std::string_view browser;
    std::string_view label;
    std::string_view folder;  // in $XDG_CONFIG_HOME
};

// Where each browser of the Chromium family keeps its profiles, as yt-dlp reads them.
constexpr BrowserPlace chromium_family[] = {
    {"chromium", "Chromium", "chromium"},
    {"chrome", "Google Chrome", "google-chrome"},
    {"brave", "Brave", "BraveSoftware/Brave-Browser"},
    {"vivaldi", "Vivaldi", "vivaldi"},
    {"edge", "Microsoft Edge", "microsoft-edge"},
    {"opera", "Opera", "opera"},
};

// The error_code overload returns false for a missing or unreadable path instead of throwing.
bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The folders just inside `root` for which `holds_cookies` is true, by name.
template <typename Test>
std::vector<fs::path> profile_folders(const fs::path& root, Test holds_cookies) {
    std::vector<fs::path> folders;
    std::error_code ec;
    // A missing root sets ec and gives an empty list; an error midway ends the loop and keeps the
    // folders found so far.
    for (fs::directory_iterator it{root, ec}, end; !ec && it != end; it.increment(ec)) {
        std::error_code type_error;
        if (it->is_directory(type_error) && holds_cookies(it->path())) {
            folders.push_back(it->path());
        }
    }
    // Directory order is unspecified, so sorting keeps the result stable. It covers one root only:
    // Firefox's three roots follow one another unmerged.
    std::ranges::sort(folders);
    return folders;
}

FoundBrowser firefox(const fs::path& home) {
    FoundBrowser found{"firefox", "Firefox", {}};
    const fs::path usual = home / ".mozilla/firefox";
    for (const auto& root : {usual, home / "snap/firefox/common/.mozilla/firefox",
                             home / ".var/app/org.mozilla.firefox/.mozilla/firefox"}) {
        const auto folders =
            profile_folders(root, [](const fs::path& p) { return is_file(p / "cookies.sqlite"); });
        for (const auto& folder : folders) {
            // yt-dlp finds a bare profile name in the usual folder only; others go by path.
            const auto named = root == usual ? folder.filename().string() : folder.string();
            // The name shown is the bare folder name for every root. A Snap profile abcd.default
            // gets that name, but a choice holding its full path after "firefox:".
            found.profiles.push_back({folder.filename().string(), "firefox:" + named});
        }
    }
    return found;
}

FoundBrowser chromium_like(const BrowserPlace& place, const fs::path& config) {
    FoundBrowser found{std::string{place.browser}, std::string{place.label}, {}};
    // A cookie file in either of two spots is enough: a folder "Profile 1" with only
    // Network/Cookies under google-chrome gives "chrome:Profile 1".
    const auto folders = profile_folders(config / place.folder, [](const fs::path& p) {
        return is_file(p / "Cookies") || is_file(p / "Network/Cookies");
    });
    for (const auto& folder : folders) {
        const auto name = folder.filename().string();
        found.profiles.push_back({name, std::string{place.browser} + ":" + name});
    }
    return found;
}

}  // namespace

std::vector<FoundBrowser> find_browsers(const fs::path& home, const fs::path& config) {
    std::vector<FoundBrowser> all;
    // An empty home or config would turn the paths below it into relative ones, searched in the
    // working directory.
    if (!home.empty()) all.push_back(firefox(home));
    if (!config.empty()) {
        for (const auto& place : chromium_family) all.push_back(chromium_like(place, config));
    }
    std::erase_if(all, [](const FoundBrowser& browser) { return browser.profiles.empty(); });
    return all;
}

}  // namespace harvelo
