#include "process/turn_queue.hpp"

#include <algorithm>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

namespace harvelo {

namespace asio = boost::asio;

asio::awaitable<std::optional<TurnQueue::Turn>> TurnQueue::wait_for_turn(std::stop_token stop) {
    auto waiter = std::make_shared<Waiter>();
    const std::stop_callback leave_on_stop{stop, [this, waiter] { withdraw(waiter); }};
    // Named, not a temporary: GCC 12 destroys temporaries inside co_await expressions twice.
    const auto queue_up_waiter = [this, waiter](auto handler) {
        // The waiter goes on through its own executor, never inside the caller of `give_back`
        // or `withdraw`.
        queue_up(waiter, [handler = std::move(handler)](bool granted) mutable {
            const auto executor = asio::get_associated_executor(handler);
            asio::post(executor, asio::append(std::move(handler), granted));
        });
    };
    const bool granted = co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
        queue_up_waiter, asio::use_awaitable);
    std::optional<Turn> turn;
    if (granted) turn.emplace(*this);
    co_return turn;
}

void TurnQueue::queue_up(const std::shared_ptr<Waiter>& waiter,
                         std::move_only_function<void(bool granted)> resume) {
    std::unique_lock lock{mutex_};
    const bool now = waiter->withdrawn || held_ < limit_;
    const bool granted = !waiter->withdrawn && held_ < limit_;
    if (granted) ++held_;
    if (!now) {
        waiter->resume = std::move(resume);
        waiting_.push_back(waiter);
        return;
    }
    lock.unlock();
    resume(granted);
}

void TurnQueue::withdraw(const std::shared_ptr<Waiter>& waiter) {
    std::unique_lock lock{mutex_};
    waiter->withdrawn = true;
    const auto found = std::ranges::find(waiting_, waiter);
    if (found == waiting_.end()) return;  // not queued yet, or already given its turn
    auto resume = std::move(waiter->resume);
    waiting_.erase(found);
    lock.unlock();
    resume(false);
}

void TurnQueue::give_back() {
    std::unique_lock lock{mutex_};
    --held_;
    if (waiting_.empty() || held_ >= limit_) return;
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    ++held_;
    lock.unlock();
    next->resume(true);  // the turn passes straight to the first waiter
}

void TurnQueue::set_turns(std::size_t turns) {
    std::vector<std::shared_ptr<Waiter>> granted;
    {
        const std::lock_guard lock{mutex_};
        limit_ = turns;
        while (held_ < limit_ && !waiting_.empty()) {
            granted.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
            ++held_;
        }
    }
    for (const auto& waiter : granted) waiter->resume(true);
}

}  // namespace harvelo
