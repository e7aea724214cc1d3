#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace harvelo {

// Lets at most a fixed number of holders go on at once; the others wait, without holding a thread,
// in the order they asked.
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

    explicit TurnQueue(std::size_t turns) : limit_{turns} {}

    // Changes how many may go on at once. More turns go to the first waiters at once; with fewer,
    // turns held beyond the new number are not taken back, only not given out again.
    void set_turns(std::size_t turns);

    // Resumes the caller, on its own executor, once a turn is free; or, without a turn, as soon
    // as `stop` is requested while it waits (at once when it already was).
    [[nodiscard]] boost::asio::awaitable<std::optional<Turn>> wait_for_turn(
        std::stop_token stop = {});

  private:
    struct Waiter {
        std::move_only_function<void(bool granted)> resume;
        bool withdrawn = false;
    };

    void queue_up(const std::shared_ptr<Waiter>& waiter,
                  std::move_only_function<void(bool granted)> resume);
    void withdraw(const std::shared_ptr<Waiter>& waiter);
    void give_back();

    std::mutex mutex_;
    std::size_t limit_;
    std::size_t held_ = 0;
    std::deque<std::shared_ptr<Waiter>> waiting_;
};

}  // namespace harvelo
