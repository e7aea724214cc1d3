#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace harvelo {

// One profile of a browser: its folder's name, and the choice that names it for yt-dlp
// ("firefox:abcd.default-release", "chrome:Profile 1", or the browser and the profile's folder
// for a Firefox installed as a Snap or a Flatpak).
struct BrowserProfile {
    std::string name;
    std::string choice;
};

// A browser whose sign-in yt-dlp can read: its name for yt-dlp, its name for people, and the
// profiles that hold cookies, by name.
struct FoundBrowser {
    std::string browser;
    std::string label;
    std::vector<BrowserProfile> profiles;
};

// The browsers with at least one profile that holds cookies, looked for where yt-dlp looks on
// Linux: Firefox in ~/.mozilla/firefox (and the Snap and Flatpak folders), the Chromium family in
// their folders of $XDG_CONFIG_HOME (`config`). In the order of `known_browsers`; profiles by name.
std::vector<FoundBrowser> find_browsers(const std::filesystem::path& home,
                                        const std::filesystem::path& config);

}  // namespace harvelo
