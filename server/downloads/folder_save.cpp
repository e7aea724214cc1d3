/*
 * Picks a default folder and moves a staged file into a folder under the first free name.
 * move_into_folder makes no separate check for a taken name: the move itself reports it, so a file
 * that appears meanwhile is not replaced.
 */
#include "downloads/folder_save.hpp"

#include "downloads/move_file.hpp"
#include "sys/user_folders.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

// Enough for a folder that already holds every other number of a name.
constexpr unsigned max_number = 10'000;

}  // namespace

fs::path default_save_folder(const fs::path& file_name) {
    return file_name.extension() == ".mp4" ? user_videos_dir() : user_music_dir();
}

std::string numbered_name(std::string_view name, unsigned number) {
    const auto dot = name.rfind('.');
    // "a.b.mp3" splits before its last dot and gives "a.b (2).mp3"; ".profile" gives ".profile
    // (2)".
    const auto stem_end = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
    return std::string{name.substr(0, stem_end)} + " (" + std::to_string(number) + ")" +
           std::string{name.substr(stem_end)};
}

std::expected<fs::path, std::error_code> move_into_folder(const fs::path& staged,
                                                          const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec);
    const auto name = staged.filename().string();
    for (unsigned number = 1; number <= max_number; ++number) {
        auto destination = folder / (number == 1 ? name : numbered_name(name, number));
        const auto moved = move_file_no_replace(staged, destination);
        if (moved) return destination;
        // Only a taken name is worth another number; any other error ends the search.
        if (moved.error() != std::errc::file_exists) return std::unexpected(moved.error());
    }
    // Reached when all max_number names are taken.
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace harvelo
