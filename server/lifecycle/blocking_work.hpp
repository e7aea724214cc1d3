#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace harvelo {

// A small pool of `blocking_threads` threads for file work that blocks, such as a copy across
// file systems, so that it never holds up one of the threads that serve connections.
inline constexpr std::size_t blocking_threads = 2;
boost::asio::thread_pool& blocking_pool();

// Runs `work` on the blocking pool; the awaiting coroutine goes on with its result on its own
// executor.
template <typename Work>
boost::asio::awaitable<std::invoke_result_t<Work>> run_blocking(Work work) {
    using Result = std::invoke_result_t<Work>;
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto run = [work = std::move(work)]() mutable -> boost::asio::awaitable<Result> {
        co_return work();
    };
    co_return co_await boost::asio::co_spawn(blocking_pool().get_executor(), std::move(run),
                                             boost::asio::use_awaitable);
}

}  // namespace harvelo
