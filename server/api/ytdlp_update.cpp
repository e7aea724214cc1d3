/*
 * Starts an update of yt-dlp as a task of its own and answers with the task's id. The release to
 * fetch is chosen from the search path, the user's tools folder and the channel set at this
 * moment.
 */
#include "api/ytdlp_update.hpp"

#include "api/started_task.hpp"
#include "jobs/ytdlp_update.hpp"
#include "sys/paths.hpp"
#include "tools/tool_paths.hpp"

namespace harvelo {

boost::asio::awaitable<http::Response> update_ytdlp(SharedContext context, http::Request&) {
    const auto tools_dir = user_tools_dir();
    if (tools_dir.empty()) {
        co_return http::error_response(500, "There is no home folder to install yt-dlp in.");
    }
    // Asked only once the tools folder is known, so that a refusal for want of a folder leaves no
    // update marked as begun.
    if (!context->health.begin_update(UpdatedTool::ytdlp)) {
        co_return http::error_response(409, "yt-dlp is already being updated.");
    }
    const auto channel = context->settings.current().ytdlp_channel;
    auto release = latest_ytdlp_release(process_search_path(), tools_dir, channel);
    WorkFolder folder{context->work_base, "harvelo-"};
    co_return co_await started_task(context, std::move(folder), start_ytdlp_update,
                                    std::move(release));
}

}  // namespace harvelo
