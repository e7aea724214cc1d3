/*
 * Reports a running fetch to its task as it receives data, at a limited rate, and tells the caller
 * through the return value whether the task still wants it.
 */
#include "jobs/release_progress.hpp"

#include <algorithm>

#include "ytdlp/ytdlp.hpp"

namespace harvelo {
namespace {

constexpr auto meta_interval = std::chrono::milliseconds{200};

}  // namespace

bool ReleaseProgress::operator()(const FetchProgress& progress) {
    // Asked before the rate limit, so a stop is answered on every call, even between two reports.
    if (task_.stopped()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ >= meta_interval) {
        last_ = now;
        report(progress, std::chrono::duration<double>(now - start_).count());
    }
    return true;
}

void ReleaseProgress::report(const FetchProgress& progress, double seconds) {
    const double received = static_cast<double>(progress.received);
    // An average since `start_`, not the current rate: 3,000,000 bytes after 1.5 s give 2,000,000
    // per second. The floor of 0.001 avoids dividing by zero.
    const auto speed = static_cast<std::uint64_t>(received / std::max(seconds, 0.001));
    TaskStep step{.phase = "download",
                  .speed = size_text(speed) + "/s",
                  .downloaded = size_text(progress.received),
                  .downloaded_bytes = progress.received,
                  .speed_bytes = speed};
    if (progress.total) {
        step.total = size_text(*progress.total);
        step.total_bytes = progress.total;
        const double percent = 100.0 * received / static_cast<double>(*progress.total);
        step.progress = scaled_percent(percent, scale_);
    }
    task_.report(std::move(step));
}

}  // namespace harvelo
