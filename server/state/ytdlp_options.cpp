#include "state/ytdlp_options.hpp"

#include "tools/js_runtimes.hpp"

namespace harvelo {

YtdlpOptions ytdlp_options(const ServiceContext& context) {
    const auto findings = context.health.findings();
    YtdlpOptions options;
    // Until the probes have told yt-dlp's version and the runtimes, yt-dlp is told nothing of
    // them: an older yt-dlp refuses an option it does not know.
    if (findings.ytdlp && findings.runtimes) {
        options.arguments = js_runtime_arguments(findings.ytdlp->version, *findings.runtimes);
    }
    return options;
}

}  // namespace harvelo
