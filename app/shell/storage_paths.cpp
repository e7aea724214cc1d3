#include "storage_paths.hpp"

#include "sys/paths.hpp"

namespace fs = std::filesystem;

namespace harvelo::shell {
namespace {

// `name` in the XDG base folder; under the root for a user without any home, never in the
// working directory.
fs::path xdg_folder(const char* variable, const char* home_default, std::string_view name) {
    auto base = xdg_base_dir(variable, home_default);
    if (base.empty()) base = fs::path{"/"} / home_default;
    return base / name;
}

}  // namespace

StoragePaths storage_paths(std::string_view name) {
    return {xdg_folder("XDG_DATA_HOME", ".local/share", name),
            xdg_folder("XDG_CACHE_HOME", ".cache", name)};
}

}  // namespace harvelo::shell
