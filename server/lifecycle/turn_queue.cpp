/*
 * Limits how many coroutines go on at once. A waiter takes a free turn or queues a callback under
 * the mutex; the destructor of a turn calls `give_back`, which wakes the first callback or raises
 * the free count.
 */
#include "turn_queue.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

namespace harvelo {

namespace asio = boost::asio;

asio::awaitable<TurnQueue::Turn> TurnQueue::wait_for_turn() {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) {
            // The waiter goes on through its own executor, never inside `give_back`'s caller.
            auto resume = [handler = std::move(handler)]() mutable {
                // Read before the next line moves the handler away.
                const auto executor = asio::get_associated_executor(handler);
                asio::post(executor, std::move(handler));
            };
            std::unique_lock lock{mutex_};
            if (free_ > 0) {
                --free_;
                lock.unlock();
                resume();
            } else {
                waiting_.emplace_back(std::move(resume));
            }
        },
        asio::use_awaitable);
    co_return Turn{*this};
}

void TurnQueue::give_back() {
    std::unique_lock lock{mutex_};
    if (waiting_.empty()) {
        ++free_;
        return;
    }
    // `free_` stays as it is: with one turn, one holder and one waiter it remains 0, so a newcomer
    // cannot overtake the waiter.
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    next();  // the turn passes straight to the first waiter
}

}  // namespace harvelo
