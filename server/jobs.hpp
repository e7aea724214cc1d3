#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <exception>

namespace harvelo {

// Starts a background job on a strand of its own on the service's io_context, so that it runs
// beside the connection that started it. Nobody waits for it; it reports only through the task
// registry. An exception escaping a job ends that job alone, never the service.
template <class Job>
boost::asio::awaitable<void> spawn_job(Job job) {
    namespace asio = boost::asio;
    auto executor = co_await asio::this_coro::executor;
    auto& context = static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));
    asio::co_spawn(asio::make_strand(context), std::move(job), [](const std::exception_ptr&) {});
}

}  // namespace harvelo
