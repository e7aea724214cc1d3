#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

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

    explicit TurnQueue(std::size_t turns) : free_{turns} {}

    // Resumes the caller, on its own executor, once a turn is free.
    boost::asio::awaitable<Turn> wait_for_turn();

  private:
    void give_back();

    std::mutex mutex_;
    std::size_t free_;
    std::deque<std::move_only_function<void()>> waiting_;
};

}  // namespace harvelo
