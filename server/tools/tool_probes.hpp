#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/command.hpp"
#include "tools/tool_check_cache.hpp"
#include "tools/tool_findings.hpp"
#include "tools/tool_health.hpp"
#include "tools/tool_paths.hpp"

namespace harvelo {

// Each run of a tool to ask what it is ends within this many seconds.
inline constexpr unsigned probe_time_limit_seconds = 10;
// The same for a run at idle priority, which waits for whatever else keeps the processor busy: a
// tool that has not answered by then is stuck, not merely waiting for its turn.
inline constexpr unsigned idle_probe_time_limit_seconds = 120;

// How the runs of the tools go: their children's priority and the time each may take.
struct ProbeRuns {
    Priority priority = Priority::normal;
    unsigned seconds = probe_time_limit_seconds;
};

// Runs that yield the processor to everything else, for checks nobody waits for.
inline constexpr ProbeRuns idle_probe_runs{Priority::idle, idle_probe_time_limit_seconds};

boost::asio::awaitable<FfmpegFindings> probe_ffmpeg(std::filesystem::path ffmpeg,
                                                    ProbeRuns runs = {});
boost::asio::awaitable<YtdlpFindings> probe_ytdlp(std::filesystem::path ytdlp, ProbeRuns runs = {});
// What the JavaScript runtime `name` (deno, node, qjs) at `path` tells of its version.
boost::asio::awaitable<RuntimeFindings> probe_runtime(std::string name, std::filesystem::path path,
                                                      ProbeRuns runs = {});
// The JavaScript runtimes yt-dlp can use (deno, node, qjs) found in `search_path` (a PATH value),
// the Deno installed through the program in `user_dir` preferred to one on PATH; a runtime whose
// file `cache` knows is not run.
boost::asio::awaitable<std::vector<RuntimeFindings>> probe_runtimes(
    std::string search_path, std::shared_ptr<const ToolCheckCache> cache, ProbeRuns runs = {},
    std::filesystem::path user_dir = user_tools_dir());

// Where the probes report and what they may skip: what they find goes to `health`, and a tool
// whose file `cache` knows is not run, its kept findings going to `health` instead; what a run
// found is kept in `cache`.
struct ProbeTargets {
    std::shared_ptr<const ToolHealth> health;
    std::shared_ptr<const ToolCheckCache> cache;
};

// Starts the probes of the tools at `tools` and of the runtimes in `search_path` side by side,
// each on a strand of its own on `executor`; each stores what it found in `targets.health` when
// it ends.
void start_tool_probes(const boost::asio::any_io_executor& executor, ProbeTargets targets,
                       ToolPaths tools, std::string search_path, ProbeRuns runs = {});

}  // namespace harvelo
