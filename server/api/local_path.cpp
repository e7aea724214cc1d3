/*
 * Opens a file by its path and turns each way this can fail into fixed words for the user.
 */
#include "api/local_path.hpp"

namespace harvelo {

std::expected<OpenedFile, std::string_view> open_local_file(const std::filesystem::path& path) {
    // A relative path would be resolved against the server's own working folder, which the user
    // does not see.
    if (!path.is_absolute()) return std::unexpected("The file path must be absolute.");
    auto opened = open_regular_file(path, Links::follow);
    if (!opened) {
        switch (opened.error()) {
            case OpenFailure::missing:
                return std::unexpected("The file does not exist or cannot be reached.");
            case OpenFailure::not_regular:
                return std::unexpected("The path is not a regular file.");
            default:
                return std::unexpected("The file cannot be read.");
        }
    }
    if (opened->size == 0) return std::unexpected("The chosen file is empty.");
    return std::move(*opened);
}

}  // namespace harvelo
