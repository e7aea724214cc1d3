#include "storage_paths.hpp"

#include <cstdlib>

namespace fs = std::filesystem;

namespace harvelo::shell {
namespace {

fs::path xdg_folder(const char* variable, const fs::path& home_default) {
    if (const char* value = std::getenv(variable); value && fs::path(value).is_absolute()) {
        return value;
    }
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / home_default;
}

}  // namespace

StoragePaths storage_paths(std::string_view name) {
    return {xdg_folder("XDG_DATA_HOME", ".local/share") / name,
            xdg_folder("XDG_CACHE_HOME", ".cache") / name};
}

}  // namespace harvelo::shell
