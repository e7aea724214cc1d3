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

// The resource folder of an installed program, "<exe_dir>/../share/harvelo", when it exists; else
// an empty path. A program run from where it was built has none: the working folder, which
// another account may be able to write (/tmp, a shared folder), is never searched for tools.
std::filesystem::path installed_resource_dir(const std::filesystem::path& exe_dir);

// Whether the file at `candidate` (links followed) may be run as a tool. A tool is run only from
// a file and folders that no other account can write: the file, once opened, is checked on its
// descriptor, and it and each folder from its real place up to "/" must belong to root or to this
// process's effective user and be writable by neither its group nor others. A folder with the
// sticky bit (such as /tmp) may be writable by all when the entry below it belongs to root or to
// the user: the sticky bit lets nobody else rename or remove that entry. When the candidate is
// reached through a link, the link and its own folders are held to the same rule, so that nobody
// else can point it elsewhere. `absent`: missing or no regular file, no tool at all; `unsafe`
// comes with the reason ("its folder /tmp/x is writable by other accounts").
struct ToolFileCheck {
    enum class State { absent, safe, unsafe } state;
    std::string reason;
};
ToolFileCheck check_tool_file(const std::filesystem::path& candidate);

// The first of these that names a regular file (links followed) that `check_tool_file` finds safe:
// user_dir/name (the tools the user installed through the program), res_dir/name,
// exe_dir/name, then name in each of `system_dirs`; empty folders are skipped. Each candidate
// refused for its owner or its folders is logged with the reason. The path is returned as built.
// The execute permission and PATH are not consulted.
std::optional<std::filesystem::path> find_tool(
    std::string_view name, const std::filesystem::path& res_dir,
    const std::filesystem::path& exe_dir,
    const std::vector<std::filesystem::path>& system_dirs = system_tool_dirs(),
    const std::filesystem::path& user_dir = user_tools_dir());

// The first file `name` in the folders of `search_path` (a PATH value) that is a regular file
// (links followed) this process may execute and that `check_tool_file` finds safe; each refusal
// is logged. Empty and relative folders are skipped.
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
