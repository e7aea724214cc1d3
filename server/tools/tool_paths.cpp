#include "tools/tool_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "base/fd.hpp"
#include "base/log.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

constexpr mode_t writable_by_others = S_IWGRP | S_IWOTH;

using Problem = std::optional<std::string>;

bool trusted_owner(uid_t uid) { return uid == 0 || uid == geteuid(); }

// What lets another account change an entry owned by `entry_owner` through `folder`, whose
// status is `info`.
Problem folder_problem(const fs::path& folder, const struct stat& info, uid_t entry_owner) {
    if (!S_ISDIR(info.st_mode)) return "its folder " + folder.string() + " is no folder";
    if (!trusted_owner(info.st_uid)) {
        return "its folder " + folder.string() + " belongs to another account";
    }
    const bool sticky = (info.st_mode & S_ISVTX) != 0;
    if ((info.st_mode & writable_by_others) != 0 && !(sticky && trusted_owner(entry_owner))) {
        return "its folder " + folder.string() + " is writable by other accounts";
    }
    return std::nullopt;
}

// What lets another account change `entry` (an absolute path without links among its folders,
// owned by `owner`) through one of its folders, up to "/".
Problem folders_problem(fs::path entry, uid_t owner) {
    for (; entry.has_relative_path(); entry = entry.parent_path()) {
        const auto folder = entry.parent_path();
        struct stat info {};
        if (lstat(folder.c_str(), &info) != 0) {
            return "its folder " + folder.string() + " cannot be examined";
        }
        if (auto problem = folder_problem(folder, info, owner)) return problem;
        owner = info.st_uid;
    }
    return std::nullopt;
}

// What lets another account point the link `candidate` elsewhere: its owner, or its folders.
Problem link_problem(const fs::path& candidate) {
    struct stat info {};
    if (lstat(candidate.c_str(), &info) != 0) return "it cannot be examined";
    if (!S_ISLNK(info.st_mode)) return std::nullopt;
    if (!trusted_owner(info.st_uid)) return "its link belongs to another account";
    std::error_code ec;
    auto folder = fs::absolute(candidate, ec).parent_path();
    if (!ec) folder = fs::canonical(folder, ec);
    if (ec) return "its folder cannot be examined";
    return folders_problem(folder / candidate.filename(), info.st_uid);
}

// What lets another account change the opened regular file `file`, whose status is `info`.
Problem file_problem(const UniqueFd& file, const struct stat& info) {
    if (!trusted_owner(info.st_uid)) return "it belongs to another account";
    if ((info.st_mode & writable_by_others) != 0) return "it is writable by other accounts";
    std::error_code ec;
    const auto real = fs::read_symlink("/proc/self/fd/" + std::to_string(file.get()), ec);
    if (ec || !real.is_absolute()) return "its real place cannot be read";
    return folders_problem(real, info.st_uid);
}

// Whether a file found must be one that this process may execute.
enum class Need { file, executable };

// `name` in each of `folders` in turn, empty folders skipped: the first that names an existing
// regular file (links followed) that `check_tool_file` finds safe and, when `need` says so, one
// this process may execute. Each unsafe candidate is logged. The path is returned as built.
std::optional<fs::path> find_in(std::string_view name, const std::vector<fs::path>& folders,
                                Need need) {
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        auto candidate = folder / name;
        const auto check = check_tool_file(candidate);
        if (check.state == ToolFileCheck::State::unsafe) {
            log_line("Ignoring " + candidate.string() + ": " + check.reason);
        }
        if (check.state != ToolFileCheck::State::safe) continue;
        if (need == Need::executable && ::access(candidate.c_str(), X_OK) != 0) continue;
        return candidate;
    }
    return std::nullopt;
}

}  // namespace

ToolFileCheck check_tool_file(const fs::path& candidate) {
    using enum ToolFileCheck::State;
    const UniqueFd file{open(candidate.c_str(), O_PATH | O_CLOEXEC)};
    struct stat info {};
    if (file.get() < 0 || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {absent, {}};
    }
    auto problem = file_problem(file, info);
    if (!problem) problem = link_problem(candidate);
    if (problem) return {unsafe, std::move(*problem)};
    return {safe, {}};
}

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

fs::path installed_resource_dir(const fs::path& exe_dir) {
    if (exe_dir.empty()) return {};
    auto installed = exe_dir.parent_path() / "share" / "harvelo";
    std::error_code ec;
    return fs::is_directory(installed, ec) ? installed : fs::path{};
}

std::optional<std::filesystem::path> find_tool(
    std::string_view name, const std::filesystem::path& res_dir,
    const std::filesystem::path& exe_dir, const std::vector<std::filesystem::path>& system_dirs,
    const std::filesystem::path& user_dir) {
    std::vector<std::filesystem::path> folders{user_dir, res_dir, exe_dir};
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
