#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace harvelo {

// Lets at most a fixed number of conversions run at once; the others wait in the order they
// asked. More ffmpeg processes than cores only share the same cores more slowly.
class ConversionQueue {
  public:
    // A turn to convert, given back when the object goes.
    class Turn {
      public:
        explicit Turn(ConversionQueue& queue) : queue_{&queue} {}
        Turn(Turn&& other) noexcept : queue_{std::exchange(other.queue_, nullptr)} {}
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (queue_ != nullptr) queue_->give_back();
        }

      private:
        ConversionQueue* queue_;
    };

    explicit ConversionQueue(std::size_t turns) : free_{turns} {}

    // Resumes the caller, on its own executor, once a turn is free.
    boost::asio::awaitable<Turn> wait_for_turn();

  private:
    void give_back();

    std::mutex mutex_;
    std::size_t free_;
    std::deque<std::move_only_function<void()>> waiting_;
};

// The process's queue: as many turns as the machine has cores.
ConversionQueue& conversion_queue();

}  // namespace harvelo
