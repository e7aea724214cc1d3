#pragma once

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace harvelo {

// A value behind one mutex. `with` runs a short piece of work on the value under the lock.
//
// Critical sections are kept free of anything that can fail; the only thing left that could is
// running out of memory inside a map operation. Should that ever happen, the value is marked
// unusable for good: that call and every later `with` do nothing and report "no result", and no
// exception reaches the caller. Callers treat "no result" as an unknown id, so a registry in that
// state behaves as an empty one that accepts no new entries.
template <class T>
class Guarded {
  public:
    // Returns the work's result, or nothing when the value is unusable. Work returning void gives
    // a bool: whether it ran.
    template <class Work>
    auto with(Work&& work) {
        using Result = std::invoke_result_t<Work, T&>;
        std::lock_guard lock{mutex_};
        if constexpr (std::is_void_v<Result>) {
            if (unusable_) return false;
            try {
                std::forward<Work>(work)(value_);
                return true;
            } catch (...) {
                unusable_ = true;
                return false;
            }
        } else {
            if (unusable_) return std::optional<Result>{};
            try {
                return std::optional<Result>{std::forward<Work>(work)(value_)};
            } catch (...) {
                unusable_ = true;
                return std::optional<Result>{};
            }
        }
    }

  private:
    std::mutex mutex_;
    T value_{};
    bool unusable_ = false;
};

}  // namespace harvelo
