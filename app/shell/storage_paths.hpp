#pragma once

#include <filesystem>
#include <string_view>

namespace harvelo::shell {

// Where the web view keeps the page's persistent storage and its cache.
struct StoragePaths {
    std::filesystem::path data;   // $XDG_DATA_HOME/<name>, else ~/.local/share/<name>
    std::filesystem::path cache;  // $XDG_CACHE_HOME/<name>, else ~/.cache/<name>
};

// The XDG base folders, where a relative or empty variable counts as unset (see xdg_base_dir).
StoragePaths storage_paths(std::string_view name);

}  // namespace harvelo::shell
