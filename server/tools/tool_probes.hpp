#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tool_findings.hpp"
#include "tools/tool_health.hpp"
#include "tools/tool_paths.hpp"

namespace harvelo {

// Each run of a tool to ask what it is ends within this many seconds.
inline constexpr unsigned probe_time_limit_seconds = 10;

boost::asio::awaitable<FfmpegFindings> probe_ffmpeg(std::filesystem::path ffmpeg);
boost::asio::awaitable<YtdlpFindings> probe_ytdlp(std::filesystem::path ytdlp);
// The JavaScript runtimes yt-dlp can use (deno, node, qjs) found in `search_path` (a PATH value).
boost::asio::awaitable<std::vector<RuntimeFindings>> probe_runtimes(std::string search_path);

// Starts the probes of the tools at `tools` and of the runtimes in `search_path` side by side,
// each on a strand of its own on `executor`; each stores what it found in `health` when it ends.
void start_tool_probes(const boost::asio::any_io_executor& executor,
                       std::shared_ptr<const ToolHealth> health, ToolPaths tools,
                       std::string search_path);

}  // namespace harvelo
