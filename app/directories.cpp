/*
 * Finds the resource folder without throwing: /usr/bin leads to /usr/share/harvelo if that exists,
 * otherwise to the working directory.
 */
#include "directories.hpp"

#include "sys/paths.hpp"

namespace fs = std::filesystem;

namespace harvelo {

fs::path resource_dir(const fs::path& exe_dir) {
    std::error_code ec;
    if (!exe_dir.empty()) {
        auto installed = exe_dir.parent_path() / "share" / "harvelo";
        if (fs::is_directory(installed, ec)) return installed;
    }
    return working_dir();
}

}  // namespace harvelo
