#include "tools/tool_paths.hpp"

#include <system_error>

namespace harvelo {

ToolPaths ToolSet::current() const {
    std::lock_guard lock{mutex_};
    return paths_;
}

void ToolSet::replace_ytdlp(std::filesystem::path path) const {
    std::lock_guard lock{mutex_};
    paths_.ytdlp = std::move(path);
}

const std::vector<std::filesystem::path>& system_tool_dirs() {
    static const std::vector<std::filesystem::path> dirs{"/opt/homebrew/bin", "/usr/local/bin",
                                                         "/usr/bin"};
    return dirs;
}

std::optional<std::filesystem::path> find_tool(
    std::string_view name, const std::filesystem::path& res_dir,
    const std::filesystem::path& exe_dir, const std::vector<std::filesystem::path>& system_dirs,
    const std::filesystem::path& user_dir) {
    const std::filesystem::path file{name};
    std::vector<std::filesystem::path> candidates;
    if (!user_dir.empty()) candidates.push_back(user_dir / file);
    candidates.insert(candidates.end(), {res_dir / file, exe_dir / file, file});
    for (const auto& dir : system_dirs) candidates.push_back(dir / file);
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::expected<ToolPaths, std::string> find_tools(
    const std::filesystem::path& res_dir, const std::filesystem::path& exe_dir,
    const std::vector<std::filesystem::path>& system_dirs, const std::filesystem::path& user_dir) {
    const auto missing = [&](std::string_view name) {
        return std::unexpected(std::string{name} + " not found (res_dir=" + res_dir.string() +
                               ", exe_dir=" + exe_dir.string() + ")");
    };
    auto ytdlp = find_tool("yt-dlp", res_dir, exe_dir, system_dirs, user_dir);
    if (!ytdlp) return missing("yt-dlp");
    auto ffmpeg = find_tool("ffmpeg", res_dir, exe_dir, system_dirs, user_dir);
    if (!ffmpeg) return missing("ffmpeg");
    return ToolPaths{std::move(*ytdlp), std::move(*ffmpeg)};
}

}  // namespace harvelo
