#include "api/ytdlp_update.hpp"

#include <nlohmann/json.hpp>

#include "jobs/ytdlp_update.hpp"
#include "sys/paths.hpp"
#include "tools/tool_paths.hpp"

namespace harvelo {

boost::asio::awaitable<http::Response> update_ytdlp(SharedContext context, http::Request&) {
    const auto tools_dir = user_tools_dir();
    if (tools_dir.empty()) {
        co_return http::error_response(500, "There is no home folder to install yt-dlp in.");
    }
    if (!context->health.begin_update()) {
        co_return http::error_response(409, "yt-dlp is already being updated.");
    }
    auto release = latest_ytdlp_release(process_search_path(), tools_dir);
    auto task_id = context->tasks.new_task();
    WorkFolder folder{context->work_base, "harvelo-"};
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto start = start_ytdlp_update(context, task_id, std::move(folder), std::move(release));
    co_await std::move(start);
    co_return http::json_response(http::bhttp::status::ok, {{"taskId", std::move(task_id)}});
}

}  // namespace harvelo
