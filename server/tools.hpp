#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvelo {

// Where the two outside tools were found at service start; never changed afterwards and shared
// read-only by every route that runs a tool.
struct ToolPaths {
    std::filesystem::path ytdlp;
    std::filesystem::path ffmpeg;
};

// The folders searched after the program's own: /opt/homebrew/bin, /usr/local/bin, /usr/bin.
const std::vector<std::filesystem::path>& system_tool_dirs();

// The first of these that names an existing regular file (links followed): res_dir/name,
// exe_dir/name, the bare name (relative to the working directory), then name in each of
// `system_dirs`. The path is returned as built, not made absolute. The execute permission and
// PATH are not consulted.
std::optional<std::filesystem::path> find_tool(
    std::string_view name, const std::filesystem::path& res_dir,
    const std::filesystem::path& exe_dir,
    const std::vector<std::filesystem::path>& system_dirs = system_tool_dirs());

// Both tools, yt-dlp first; when one is missing, the line that says so (without its line feed).
std::expected<ToolPaths, std::string> find_tools(
    const std::filesystem::path& res_dir, const std::filesystem::path& exe_dir,
    const std::vector<std::filesystem::path>& system_dirs = system_tool_dirs());

}  // namespace harvelo
