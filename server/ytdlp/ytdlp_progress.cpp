#include <utility>

#include "process/run_following.hpp"
#include "ytdlp/ytdlp.hpp"

namespace harvelo {

boost::asio::awaitable<RunEnd> ytdlp_run_progress(Command command, std::stop_token stop,
                                                  DownloadProgressHook progress) {
    // Which stream carries the template lines depends on yt-dlp's version.
    const LineUse use = [&progress](std::string_view line, Stream) {
        auto parsed = parse_ytdlp_progress(line);
        if (parsed) progress(std::move(*parsed));
        return parsed.has_value();
    };
    co_return co_await run_following(std::move(command), std::move(stop), use);
}

}  // namespace harvelo
