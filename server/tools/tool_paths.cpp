#include "tools/tool_paths.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace harvelo {
namespace {

// Whether a file found must be one that this process may execute.
enum class Need { file, executable };

// `name` in each of `folders` in turn, an empty folder standing for the working directory: the
// first that names an existing regular file (links followed) and, when `need` says so, one this
// process may execute. The path is returned as built, not made absolute.
std::optional<std::filesystem::path> find_in(std::string_view name,
                                             const std::vector<std::filesystem::path>& folders,
                                             Need need) {
    for (const auto& folder : folders) {
        auto candidate = folder / name;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(candidate, ec)) continue;
        if (need == Need::executable && ::access(candidate.c_str(), X_OK) != 0) continue;
        return candidate;
    }
    return std::nullopt;
}

}  // namespace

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
    std::vector<std::filesystem::path> folders;
    if (!user_dir.empty()) folders.push_back(user_dir);
    folders.insert(folders.end(), {res_dir, exe_dir, {}});
    folders.insert(folders.end(), system_dirs.begin(), system_dirs.end());
    return find_in(name, folders, Need::file);
}

std::optional<std::filesystem::path> find_on_path(std::string_view name,
                                                  std::string_view search_path) {
    std::vector<std::filesystem::path> folders;
    while (!search_path.empty()) {
        const auto end = search_path.find(':');
        const auto folder = search_path.substr(0, end);
        search_path =
            end == std::string_view::npos ? std::string_view{} : search_path.substr(end + 1);
        if (folder.starts_with('/')) folders.emplace_back(folder);
    }
    return find_in(name, folders, Need::executable);
}

std::string process_search_path() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "";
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
