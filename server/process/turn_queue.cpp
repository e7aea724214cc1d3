/*
 * Hands out a limited number of turns to coroutines, with one mutex guarding the counts and the
 * waiting list. A wait either gets its turn at once in queue_up or is stored there, to be resumed
 * later by give_back, set_turns or withdraw. Waiters stay queued only while held_ is at least
 * limit_, so a newcomer cannot overtake them.
 */
#include "process/turn_queue.hpp"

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
    // If stop was already requested, this runs withdraw right here: it only sets the flag, which
    // queue_up then reads to resume the wait without a turn.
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
    // held_ was raised before the resume, so Turn does not count itself; it only gives back.
    if (granted) turn.emplace(*this);
    co_return turn;
}

asio::awaitable<std::optional<TurnQueue::Turn>> TurnQueue::wait_for_turn(Place place,
                                                                         std::stop_token stop) {
    // As a local, the place is given back when this body finishes, not later with the coroutine
    // frame.
    const auto held_place = std::move(place);
    co_return co_await wait_for_turn(std::move(stop));
}

std::optional<TurnQueue::Place> TurnQueue::take_place() {
    const std::lock_guard lock{mutex_};
    if (places_ >= places_limit_) return std::nullopt;
    ++places_;
    return Place{*this};
}

void TurnQueue::leave_place() {
    const std::lock_guard lock{mutex_};
    --places_;
}

void TurnQueue::queue_up(const std::shared_ptr<Waiter>& waiter,
                         std::move_only_function<void(bool granted)> resume) {
    std::unique_lock lock{mutex_};
    // With limit_ 2 and held_ 2, a waiter is queued; a withdrawn one is resumed at once with
    // false, and held_ stays 2.
    const bool now = waiter->withdrawn || held_ < limit_;
    const bool granted = !waiter->withdrawn && held_ < limit_;
    if (granted) ++held_;
    if (!now) {
        waiter->resume = std::move(resume);
        waiter->position = waiting_.insert(waiting_.end(), waiter);
        return;
    }
    lock.unlock();
    resume(granted);
}

void TurnQueue::withdraw(const std::shared_ptr<Waiter>& waiter) {
    std::unique_lock lock{mutex_};
    waiter->withdrawn = true;
    if (!waiter->position) return;  // not queued yet, or already given its turn
    waiting_.erase(*std::exchange(waiter->position, std::nullopt));
    auto resume = std::move(waiter->resume);
    lock.unlock();
    resume(false);
}

std::shared_ptr<TurnQueue::Waiter> TurnQueue::take_first() {
    auto first = std::move(waiting_.front());
    waiting_.pop_front();
    // An empty position tells a later withdraw that this waiter already has its turn, so it is not
    // resumed twice.
    first->position.reset();
    return first;
}

void TurnQueue::give_back() {
    std::unique_lock lock{mutex_};
    --held_;
    // After the limit drops from 3 to 1, the first turn given back leaves held_ at 2, so nobody is
    // resumed.
    if (waiting_.empty() || held_ >= limit_) return;
    auto next = take_first();
    // Counted before the lock is released, or a newcomer could take the same turn.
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
            granted.push_back(take_first());
            ++held_;
        }
    }
    for (const auto& waiter : granted) waiter->resume(true);
}

}  // namespace harvelo
