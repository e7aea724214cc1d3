/*
 * Pairs an action with the signal that lets it run. Before the signal, a second hold replaces the
 * first action; after it, each hold runs its action at once.
 */
#include "base/deferred_start.hpp"

#include <utility>

namespace harvelo {

void DeferredStart::hold(std::function<void()> action) {
    {
        const std::lock_guard lock{mutex_};
        if (!opened_) {
            action_ = std::move(action);
            return;
        }
    }
    if (action) action();
}

void DeferredStart::open() {
    std::function<void()> action;
    {
        const std::lock_guard lock{mutex_};
        if (opened_) return;
        opened_ = true;
        action = std::exchange(action_, nullptr);
    }
    if (action) action();
}

}  // namespace harvelo
