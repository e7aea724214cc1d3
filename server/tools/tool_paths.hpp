#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/paths.hpp"

namespace harvelo {

// Where the two outside tools are.
struct ToolPaths {
    std::filesystem::path ytdlp;
    std::filesystem::path ffmpeg;
};

// The tools the running service uses: found at start, and yt-dlp replaced when the user updates
// it. Each job takes the paths current when it starts and keeps them to its end. Safe from any
// thread.
class ToolSet {
  public:
    explicit ToolSet(ToolPaths paths) : paths_{std::move(paths)} {}
    ToolPaths current() const;
    void replace_ytdlp(std::filesystem::path path) const;

  private:
    mutable std::mutex mutex_;
    mutable ToolPaths paths_;
};

// The folders searched after the program's own: /opt/homebrew/bin, /usr/local/bin, /usr/bin.
const std::vector<std::filesystem::path>& system_tool_dirs();

// The first of these that names an existing regular file (links followed): user_dir/name (the
// tools the user installed through the program, skipped when empty), res_dir/name,
// exe_dir/name, the bare name (relative to the working directory), then name in each of
// `system_dirs`. The path is returned as built, not made absolute. The execute permission and
// PATH are not consulted.
std::optional<std::filesystem::path> find_tool(
    std::string_view name, const std::filesystem::path& res_dir,
    const std::filesystem::path& exe_dir,
    const std::vector<std::filesystem::path>& system_dirs = system_tool_dirs(),
    const std::filesystem::path& user_dir = user_tools_dir());

// The first file `name` in the folders of `search_path` (a PATH value) that is a regular file
// (links followed) this process may execute. Empty and relative folders are skipped.
std::optional<std::filesystem::path> find_on_path(std::string_view name,
                                                  std::string_view search_path);

// This process's PATH; empty when it is not set.
std::string process_search_path();

// Both tools, yt-dlp first; when one is missing, the line that says so (without its line feed).
[[nodiscard]] std::expected<ToolPaths, std::string> find_tools(
    const std::filesystem::path& res_dir, const std::filesystem::path& exe_dir,
    const std::vector<std::filesystem::path>& system_dirs = system_tool_dirs(),
    const std::filesystem::path& user_dir = user_tools_dir());

}  // namespace harvelo
