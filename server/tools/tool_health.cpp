/*
 * Keeps one shared record of what the tool probes found and runs every read and write of it as a
 * callback given to `findings_.with`. Setters fill in one member each, and `findings` hands out a
 * copy. An update is bracketed by `begin_update` and `end_update`: without the second, later
 * begins for that tool return false.
 */
#include "tools/tool_health.hpp"

#include <algorithm>

namespace harvelo {
namespace {

bool& update_flag(ToolFindings& findings, UpdatedTool tool) {
    return tool == UpdatedTool::deno ? findings.deno_updating : findings.updating;
}

}  // namespace

void ToolHealth::set_ffmpeg(FfmpegFindings found) const {
    findings_.with([&](ToolFindings& findings) { findings.ffmpeg = std::move(found); });
}

void ToolHealth::set_ytdlp(YtdlpFindings found) const {
    findings_.with([&](ToolFindings& findings) { findings.ytdlp = std::move(found); });
}

void ToolHealth::set_runtimes(std::vector<RuntimeFindings> found) const {
    findings_.with([&](ToolFindings& findings) { findings.runtimes = std::move(found); });
}

void ToolHealth::set_installed_deno(RuntimeFindings found) const {
    findings_.with([&](ToolFindings& findings) {
        if (!findings.runtimes) findings.runtimes.emplace();
        auto& runtimes = *findings.runtimes;
        // Every entry named "deno" goes before the new one is put first, so the list holds one
        // Deno, ahead of node and qjs as in `probe_runtimes`.
        std::erase_if(runtimes,
                      [](const RuntimeFindings& runtime) { return runtime.name == "deno"; });
        runtimes.insert(runtimes.begin(), std::move(found));
    });
}

bool ToolHealth::begin_update(UpdatedTool tool) const {
    return findings_
        .with([&](ToolFindings& findings) {
            // The old flag decides: false becomes true and the caller may start; true stays true
            // and the caller is refused.
            return !std::exchange(update_flag(findings, tool), true);
        })
        .value_or(false);
}

void ToolHealth::end_update(UpdatedTool tool) const {
    findings_.with([&](ToolFindings& findings) { update_flag(findings, tool) = false; });
}

ToolFindings ToolHealth::findings() const {
    return findings_.with([](const ToolFindings& findings) { return findings; })
        .value_or(ToolFindings{});
}

}  // namespace harvelo
