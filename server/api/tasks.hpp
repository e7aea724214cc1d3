#pragma once

#include "http/request.hpp"
#include "state/task_registry.hpp"

namespace harvelo {

// GET /progress/{taskId}: the task's JSON form, or 404 once it is unknown or expired.
boost::asio::awaitable<http::Response> task_progress(TaskRegistry& tasks, http::Request& request);

// GET /tasks: every task the service holds, oldest first, as {"tasks": [...]}, each in the form
// of GET /progress with its "id" beside; one request for a page that follows many tasks.
boost::asio::awaitable<http::Response> list_tasks(TaskRegistry& tasks, http::Request& request);

// POST /abort/{taskId}: marks the id for cancellation, whatever it names; always
// {"aborted":true}.
boost::asio::awaitable<http::Response> abort_task(TaskRegistry& tasks, http::Request& request);

}  // namespace harvelo
