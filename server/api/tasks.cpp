/*
 * Answers requests about tasks straight from the registry. Both reading handlers run its cleanup
 * before they look, so the answer reflects what the cleanup left; the cancelling one only passes
 * the id on.
 */
#include "api/tasks.hpp"

namespace harvelo {

boost::asio::awaitable<http::Response> task_progress(TaskRegistry& tasks, http::Request& request) {
    tasks.cleanup_tasks();
    const auto task = tasks.find_task(request.params.at(0));
    if (!task) co_return http::error_response(404, "Task not found or expired.");
    co_return http::text_response(http::bhttp::status::ok, task_json(*task));
}

boost::asio::awaitable<http::Response> list_tasks(TaskRegistry& tasks, http::Request&) {
    tasks.cleanup_tasks();
    // The JSON text is put together by hand around what the registry appends, with no JSON tree
    // built in between.
    std::string body = R"({"tasks":)";
    tasks.append_all_json(body);
    body += '}';
    co_return http::text_response(http::bhttp::status::ok, std::move(body));
}

boost::asio::awaitable<http::Response> abort_task(TaskRegistry& tasks, http::Request& request) {
    tasks.request_cancel(request.params.at(0));
    co_return http::text_response(http::bhttp::status::ok, R"({"aborted":true})");
}

}  // namespace harvelo
