#include "state/ytdlp_options.hpp"

#include <string>

#include "tools/js_runtimes.hpp"

namespace harvelo {
namespace {

// The user's sign-in, proxy and rate limit. A cookies file goes by its private copy, which
// yt-dlp may write back to; "none" as the proxy is yt-dlp's empty proxy, a direct connection
// whatever the environment names.
void add_user_choices(const ServiceContext& context, std::vector<std::string>& arguments) {
    const auto settings = context.settings.current();
    if (settings.cookies_from_browser) {
        arguments.insert(arguments.end(),
                         {"--cookies-from-browser", *settings.cookies_from_browser});
    } else if (const auto copy = context.settings.cookies_copy()) {
        arguments.insert(arguments.end(), {"--cookies", copy->string()});
    }
    if (settings.proxy) {
        arguments.insert(arguments.end(),
                         {"--proxy", *settings.proxy == "none" ? std::string{} : *settings.proxy});
    }
    if (settings.rate_limit) {
        arguments.insert(arguments.end(), {"--limit-rate", std::to_string(*settings.rate_limit)});
    }
}

}  // namespace

YtdlpOptions ytdlp_options(const ServiceContext& context) {
    const auto findings = context.health.findings();
    YtdlpOptions options;
    // Until the probes have told yt-dlp's version and the runtimes, yt-dlp is told nothing of
    // them: an older yt-dlp refuses an option it does not know.
    if (findings.ytdlp && findings.runtimes) {
        options.arguments = js_runtime_arguments(findings.ytdlp->version, *findings.runtimes);
    }
    add_user_choices(context, options.arguments);
    return options;
}

}  // namespace harvelo
