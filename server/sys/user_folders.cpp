/*
 * Finds the user's media folders by reading the desktop's user-dirs.dirs text and searching it
 * line by line for one variable. A missing file reads as empty text, so it leads to the same
 * fallback under the home as a file without the entry.
 */
#include "sys/user_folders.hpp"

#include <fstream>
#include <sstream>
#include <string>

#include "base/text.hpp"
#include "sys/paths.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

fs::path user_dir(std::string_view variable, const char* fallback) {
    const auto home = home_dir();
    if (home.empty()) return {};
    std::ifstream file(xdg_base_dir("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    std::stringstream text;
    text << file.rdbuf();
    const auto named = user_dir_entry(text.str(), variable, home);
    return named.empty() ? home / fallback : named;
}

}  // namespace

fs::path user_dir_entry(std::string_view dirs_file, std::string_view variable,
                        const fs::path& home) {
    fs::path found;
    while (!dirs_file.empty()) {
        const auto end = dirs_file.find('\n');
        auto line = trim(dirs_file.substr(0, end));
        dirs_file = end == std::string_view::npos ? std::string_view{} : dirs_file.substr(end + 1);
        // The length test rejects a line ending right after the opening quote, where one quote
        // would pass for both.
        if (!line.starts_with(variable) || !line.substr(variable.size()).starts_with("=\"") ||
            !line.ends_with('"') || line.size() < variable.size() + 3) {
            continue;
        }
        std::string value{line.substr(variable.size() + 2, line.size() - variable.size() - 3)};
        if (value.starts_with("$HOME")) value = home.string() + value.substr(5);
        // The loop goes on, so a later matching line replaces an earlier one, even with an empty
        // path when its value is relative.
        found = fs::path{value}.is_absolute() ? fs::path{value}.lexically_normal() : fs::path{};
    }
    return found;
}

fs::path user_music_dir() { return user_dir("XDG_MUSIC_DIR", "Music"); }

fs::path user_videos_dir() { return user_dir("XDG_VIDEOS_DIR", "Videos"); }

}  // namespace harvelo
