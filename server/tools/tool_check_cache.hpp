#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "tools/tool_findings.hpp"

namespace harvelo {

// A tool's file as the cache knows it: its path with every link resolved, its size and the time
// of its last modification in nanoseconds. A tool whose stamp changed is checked again.
struct ToolStamp {
    std::filesystem::path resolved;
    std::uintmax_t size = 0;
    std::int64_t mtime_ns = 0;

    bool operator==(const ToolStamp&) const = default;
};

// The stamp of the file `tool` names now; nothing when it cannot be examined.
std::optional<ToolStamp> stamp_of(const std::filesystem::path& tool);

// The file of the cache: tool-checks.json in $XDG_CACHE_HOME/harvelo (by default
// ~/.cache/harvelo); empty when the user has no home.
std::filesystem::path tool_check_cache_file();

// What earlier checks of the tools found, kept in one small JSON file from one start to the next,
// one entry per kind of tool and resolved path. An entry counts only for the very file it was
// made for: same resolved path, size and modification time. Only findings of runs that answered
// are kept, so a tool that failed once is checked again at the next start. A missing, unreadable
// or malformed file counts as empty; a file that cannot be written is left as it is. The file is
// replaced whole (a new file renamed over it, mode 0600, in a folder of mode 0700). Safe from any
// thread.
class ToolCheckCache {
  public:
    // An empty `file` makes a cache that keeps nothing.
    explicit ToolCheckCache(std::filesystem::path file);

    // The kept findings of the tool at `tool` whose file has `stamp`, with `tool` as their path.
    std::optional<FfmpegFindings> ffmpeg(const std::filesystem::path& tool,
                                         const ToolStamp& stamp) const;
    std::optional<YtdlpFindings> ytdlp(const std::filesystem::path& tool,
                                       const ToolStamp& stamp) const;
    // Of the JavaScript runtime `name` (deno, node, qjs).
    std::optional<RuntimeFindings> runtime(std::string_view name, const std::filesystem::path& tool,
                                           const ToolStamp& stamp) const;

    // Keeps what a check of the file with `stamp` found, replacing the entry of that kind and
    // path; findings with no version are not kept.
    void keep(const ToolStamp& stamp, const FfmpegFindings& found) const;
    void keep(const ToolStamp& stamp, const YtdlpFindings& found) const;
    void keep(const ToolStamp& stamp, const RuntimeFindings& found) const;

  private:
    std::optional<nlohmann::json> find(std::string_view kind, const ToolStamp& stamp) const;
    void store(std::string_view kind, const ToolStamp& stamp, nlohmann::json findings) const;

    std::filesystem::path file_;
    // One reading and rewriting of the file at a time within the process.
    mutable std::mutex mutex_;
};

}  // namespace harvelo
