#pragma once

#include "base/guarded.hpp"
#include "tools/tool_findings.hpp"

namespace harvelo {

// The tools the program updates itself.
enum class UpdatedTool { ytdlp, deno };

// What the probes of the tools have found, filled in as each probe ends, and whether an update
// of yt-dlp or of Deno is running. Safe from any thread; nothing here waits for a child.
class ToolHealth {
  public:
    void set_ffmpeg(FfmpegFindings found) const;
    void set_ytdlp(YtdlpFindings found) const;
    void set_runtimes(std::vector<RuntimeFindings> found) const;
    // Puts the Deno just installed through the program in place of any Deno found before.
    void set_installed_deno(RuntimeFindings found) const;
    // Marks an update of `tool` as running; false when one already is.
    bool begin_update(UpdatedTool tool) const;
    void end_update(UpdatedTool tool) const;
    ToolFindings findings() const;

  private:
    mutable Guarded<ToolFindings> findings_;
};

}  // namespace harvelo
