#include "tools/tool_health.hpp"

namespace harvelo {

void ToolHealth::set_ffmpeg(FfmpegFindings found) const {
    findings_.with([&](ToolFindings& findings) { findings.ffmpeg = std::move(found); });
}

void ToolHealth::set_ytdlp(YtdlpFindings found) const {
    findings_.with([&](ToolFindings& findings) { findings.ytdlp = std::move(found); });
}

void ToolHealth::set_runtimes(std::vector<RuntimeFindings> found) const {
    findings_.with([&](ToolFindings& findings) { findings.runtimes = std::move(found); });
}

bool ToolHealth::begin_update() const {
    return findings_
        .with([](ToolFindings& findings) { return !std::exchange(findings.updating, true); })
        .value_or(false);
}

void ToolHealth::end_update() const {
    findings_.with([](ToolFindings& findings) { findings.updating = false; });
}

ToolFindings ToolHealth::findings() const {
    return findings_.with([](const ToolFindings& findings) { return findings; })
        .value_or(ToolFindings{});
}

}  // namespace harvelo
