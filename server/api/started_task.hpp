#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "http/request.hpp"
#include "http/response.hpp"
#include "state/service_context.hpp"
#include "sys/work_folder.hpp"

namespace harvelo {

// Registers a new task, starts its job through `start(context, task id, folder, job_request)`
// with its work in `folder`, and answers {"taskId": ...} at once.
template <class Start, class JobRequest>
boost::asio::awaitable<http::Response> started_task(SharedContext context, WorkFolder folder,
                                                    Start start, JobRequest job_request) {
    auto task_id = context->tasks.new_task();
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto starting = start(context, task_id, std::move(folder), std::move(job_request));
    co_await std::move(starting);
    co_return http::json_response(http::bhttp::status::ok, {{"taskId", std::move(task_id)}});
}

}  // namespace harvelo
