#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

namespace harvelo::testing {

// Runs `work` on a fresh io_context served by two threads, as the service serves its jobs, and
// returns once nothing is left on it: the work, and whatever it left running in the background.
template <class T>
T run_async(boost::asio::awaitable<T> work) {
    boost::asio::io_context context;
    std::optional<T> result;
    std::exception_ptr failure;
    boost::asio::co_spawn(context, std::move(work), [&](std::exception_ptr error, T value) {
        failure = error;
        if (!error) result.emplace(std::move(value));
    });
    std::thread helper{[&] { context.run(); }};
    context.run();
    helper.join();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

}  // namespace harvelo::testing
