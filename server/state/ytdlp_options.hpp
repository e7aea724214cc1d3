#pragma once

#include "state/service_context.hpp"
#include "ytdlp/ytdlp.hpp"

namespace harvelo {

// What every run of yt-dlp is told beyond its own work, from what the service knows of the tools
// and what the user chose. Read afresh for each run, so that a change applies to the next run.
YtdlpOptions ytdlp_options(const ServiceContext& context);

}  // namespace harvelo
