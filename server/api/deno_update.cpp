#include "api/deno_update.hpp"

#include "api/started_task.hpp"
#include "jobs/deno_update.hpp"
#include "sys/paths.hpp"

namespace harvelo {

boost::asio::awaitable<http::Response> update_deno(SharedContext context, http::Request&) {
    const auto tools_dir = user_tools_dir();
    if (tools_dir.empty()) {
        co_return http::error_response(500, "There is no home folder to install Deno in.");
    }
    auto release = latest_deno_release(tools_dir);
    if (!release) co_return http::error_response(500, release.error());
    if (!context->health.begin_update(UpdatedTool::deno)) {
        co_return http::error_response(409, "Deno is already being updated.");
    }
    WorkFolder folder{context->work_base, "harvelo-"};
    co_return co_await started_task(context, std::move(folder), start_deno_update,
                                    std::move(*release));
}

}  // namespace harvelo
