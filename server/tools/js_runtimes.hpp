#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/tool_findings.hpp"

namespace harvelo {

// Whether a yt-dlp of `version` runs an outside JavaScript runtime for YouTube and takes
// --js-runtimes: from release 2025.11.12 on (nightlies add a time: "2025.11.12.232713"). An
// unknown version does not.
bool ytdlp_takes_js_runtimes(const std::optional<std::string>& version);

// The advice for a runtime that this yt-dlp cannot use, or nothing when it can. yt-dlp takes
// Deno 2.0 or later by itself, and Node 20 or later or QuickJS 2023-12-09 or later only when it
// takes --js-runtimes (`ytdlp_told`).
std::optional<std::string> runtime_problem(const RuntimeFindings& runtime, bool ytdlp_told);

// The runtime yt-dlp will use of those found: the first usable Deno, else Node, else QuickJS;
// nothing when none is usable.
std::optional<RuntimeFindings> runtime_for_ytdlp(const std::vector<RuntimeFindings>& runtimes,
                                                 bool ytdlp_told);

// What yt-dlp of `ytdlp_version` is told about the runtime to use: `--js-runtimes NAME:PATH`
// (deno, node or quickjs) for a yt-dlp that takes it and a usable runtime, else nothing.
std::vector<std::string> js_runtime_arguments(const std::optional<std::string>& ytdlp_version,
                                              const std::vector<RuntimeFindings>& runtimes);

}  // namespace harvelo
