#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <string>
#include <utility>

#include "jobs/job.hpp"

namespace harvelo {

// Starts a background job on a strand of its own on the io_context of the connection that
// starts it, on that connection's thread. Nobody waits for it: it reports only through its task,
// which its `Job` ends on every path, an exception included; nothing it throws ends the service.
template <class Work>
boost::asio::awaitable<void> start_job(Work work) {
    namespace asio = boost::asio;
    auto executor = co_await asio::this_coro::executor;
    auto& context = static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));
    asio::co_spawn(asio::make_strand(context), std::move(work), [](const std::exception_ptr&) {});
}

// Starts `run(Job, input)` in the background as task `task_id` with its work in `folder`; the
// job ends the task with `failure` when nothing more telling is known.
template <class Run, class Input>
boost::asio::awaitable<void> start_job(SharedContext context, std::string task_id,
                                       WorkFolder folder, std::string failure, Run run,
                                       Input input) {
    Job job{std::move(context), std::move(task_id), std::move(folder), std::move(failure)};
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto work = run(std::move(job), std::move(input));
    co_await start_job(std::move(work));
}

}  // namespace harvelo
