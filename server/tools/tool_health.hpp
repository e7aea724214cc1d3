#pragma once

#include "base/guarded.hpp"
#include "tools/tool_findings.hpp"

namespace harvelo {

// What the probes of the tools have found, filled in as each probe ends, and whether an update
// of yt-dlp is running. Safe from any thread; nothing here waits for a child.
class ToolHealth {
  public:
    void set_ffmpeg(FfmpegFindings found) const;
    void set_ytdlp(YtdlpFindings found) const;
    void set_runtimes(std::vector<RuntimeFindings> found) const;
    // Marks an update as running; false when one already is.
    bool begin_update() const;
    void end_update() const;
    ToolFindings findings() const;

  private:
    mutable Guarded<ToolFindings> findings_;
};

}  // namespace harvelo
