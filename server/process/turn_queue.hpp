#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace harvelo {

// Lets at most a fixed number of holders go on at once; the others wait, without holding a thread,
// in the order they asked. A waiter that leaves (its stop requested) leaves at once, whatever the
// number of waiters.
class TurnQueue {
  public:
    // A turn, given back when the object goes.
    class Turn {
      public:
        explicit Turn(TurnQueue& queue) : queue_{&queue} {}
        Turn(Turn&& other) noexcept : queue_{std::exchange(other.queue_, nullptr)} {}
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (queue_ != nullptr) queue_->give_back();
        }

      private:
        TurnQueue* queue_;
    };

    // A place among the waiters, taken before the wait begins, so that whoever starts a waiter
    // can refuse it at once when the places are all taken. Given back when the object goes; a
    // default one holds no place.
    class Place {
      public:
        Place() = default;
        explicit Place(TurnQueue& queue) : queue_{&queue} {}
        Place(Place&& other) noexcept : queue_{std::exchange(other.queue_, nullptr)} {}
        Place& operator=(Place&&) = delete;
        ~Place() {
            if (queue_ != nullptr) queue_->leave_place();
        }

      private:
        TurnQueue* queue_ = nullptr;
    };

    // `places`: how many may hold a place among the waiters at once (by default, any number).
    explicit TurnQueue(std::size_t turns,
                       std::size_t places = std::numeric_limits<std::size_t>::max())
        : limit_{turns}, places_limit_{places} {}

    // Changes how many may go on at once. More turns go to the first waiters at once; with fewer,
    // turns held beyond the new number are not taken back, only not given out again.
    void set_turns(std::size_t turns);

    // A place among the waiters; nothing when all are taken.
    [[nodiscard]] std::optional<Place> take_place();

    // Resumes the caller, on its own executor, once a turn is free; or, without a turn, as soon
    // as `stop` is requested while it waits (at once when it already was).
    [[nodiscard]] boost::asio::awaitable<std::optional<Turn>> wait_for_turn(
        std::stop_token stop = {});
    // The same, holding `place` until the wait ends.
    [[nodiscard]] boost::asio::awaitable<std::optional<Turn>> wait_for_turn(
        Place place, std::stop_token stop = {});

  private:
    struct Waiter;
    using Waiters = std::list<std::shared_ptr<Waiter>>;
    struct Waiter {
        std::move_only_function<void(bool granted)> resume;
        bool withdrawn = false;
        // Where it stands among the waiters while it is one of them.
        std::optional<Waiters::iterator> position;
    };

    void queue_up(const std::shared_ptr<Waiter>& waiter,
                  std::move_only_function<void(bool granted)> resume);
    void withdraw(const std::shared_ptr<Waiter>& waiter);
    // The first waiter, taken out of the queue. Call with the lock held and a waiter queued.
    std::shared_ptr<Waiter> take_first();
    void give_back();
    void leave_place();

    std::mutex mutex_;
    std::size_t limit_;
    std::size_t held_ = 0;
    std::size_t places_limit_;
    std::size_t places_ = 0;
    Waiters waiting_;
};

}  // namespace harvelo
