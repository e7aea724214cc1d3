#pragma once

#include <functional>
#include <mutex>

namespace harvelo {

// An action that waits for two sides, from any threads and in either order: the side that hands
// the action over (`hold`) and the side that says when it may run (`open`). It runs once, on the
// thread of whichever call came second, outside the lock.
class DeferredStart {
  public:
    void hold(std::function<void()> action);
    void open();

  private:
    std::mutex mutex_;
    std::function<void()> action_;
    bool opened_ = false;
};

}  // namespace harvelo
