#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <string>
#include <string_view>

#include "tasks/task_registry.hpp"

namespace harvelo {

// Starts a background job on a strand of its own on the service's io_context, so that it runs
// beside the connection that started it. Nobody waits for it; it reports only through the task
// registry. A job that throws ends its task with `failure` (what it frees, it frees through its
// destructors), and never the service.
template <class Job>
boost::asio::awaitable<void> spawn_job(Job job, TaskRegistry& tasks, std::string task_id,
                                       std::string_view failure) {
    namespace asio = boost::asio;
    auto executor = co_await asio::this_coro::executor;
    auto& context = static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));
    asio::co_spawn(asio::make_strand(context), std::move(job),
                   [&tasks, id = std::move(task_id), failure](const std::exception_ptr& error) {
                       if (error) tasks.set_error(id, std::string{failure});
                   });
}

}  // namespace harvelo
