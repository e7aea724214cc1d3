#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace harvelo::http {

// The connections being served, each with the time it last moved, so that the server can close
// the one idle longest when it has as many as it will serve.
class ConnectionTable {
  public:
    using Clock = std::chrono::steady_clock;

    // One connection's entry: alive while the connection holds it.
    class Entry {
      public:
        explicit Entry(std::function<void()> close) : close_{std::move(close)} { touch(); }
        // The connection has just read or written something.
        void touch() { last_moved_ = Clock::now().time_since_epoch().count(); }
        Clock::rep last_moved() const { return last_moved_; }
        // Asks the connection to close; it ends on its own executor.
        void close() {
            closing_ = true;
            close_();
        }
        bool closing() const { return closing_; }

      private:
        std::function<void()> close_;
        std::atomic<Clock::rep> last_moved_{};
        std::atomic<bool> closing_{false};
    };

    // Adds a connection; `close` must be safe to call from any thread.
    std::shared_ptr<Entry> add(std::function<void()> close);
    // With `limit` or more connections, closes the one idle longest, leaving room for one more.
    void make_room(std::size_t limit);

  private:
    std::mutex mutex_;
    std::list<std::weak_ptr<Entry>> entries_;
};

}  // namespace harvelo::http
