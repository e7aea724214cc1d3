#pragma once

#include <chrono>
#include <cstdint>

#include "state/task_registry.hpp"
#include "tools/release_fetch.hpp"

namespace harvelo {

// Mirrors a tool's download in its task, at most every 200 ms, as the first `scale` percent of
// the task, and stops the download once the task is asked to stop.
class ReleaseProgress {
  public:
    ReleaseProgress(TaskHandle task, std::uint8_t scale) : task_{std::move(task)}, scale_{scale} {}

    bool operator()(const FetchProgress& progress);

  private:
    void report(const FetchProgress& progress, double seconds);

    TaskHandle task_;
    std::uint8_t scale_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace harvelo
