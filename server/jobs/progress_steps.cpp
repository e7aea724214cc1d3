/*
 * Builds the callbacks that turn a runner's progress into task steps. Each callback owns its task
 * handle and carries its range by value, so it can outlive the call that made it.
 */
#include "jobs/progress_steps.hpp"

#include <utility>

namespace harvelo {
namespace {

// An unknown size stays empty rather than becoming a text for zero.
std::optional<std::string> size(const std::optional<std::uint64_t>& bytes) {
    if (!bytes) return std::nullopt;
    return size_text(*bytes);
}

}  // namespace

DownloadProgressHook download_steps(TaskHandle task, std::uint8_t scale) {
    return [task = std::move(task), scale](DownloadProgress progress) {
        std::optional<std::uint8_t> percent;
        // Without a percentage from the downloader the step carries none, but speed and sizes are
        // still reported.
        if (progress.percent) percent = scaled_percent(*progress.percent, scale);
        task.report({.phase = "download",
                     .progress = percent,
                     .speed = std::move(progress.speed),
                     .downloaded = size(progress.downloaded_bytes),
                     .total = size(progress.total_bytes),
                     .eta = std::move(progress.eta),
                     .downloaded_bytes = progress.downloaded_bytes,
                     .total_bytes = progress.total_bytes,
                     .speed_bytes = progress.speed_bytes});
    };
}

ConversionProgressHook conversion_steps(TaskHandle task, std::uint8_t lo, std::uint8_t hi) {
    return [task = std::move(task), lo, hi](const ConversionProgress& progress) {
        // The hook gets its progress by const reference, so `eta` is copied here, not moved as in
        // download_steps.
        task.report({.phase = "convert",
                     .progress = conversion_percent(progress.out_us, progress.duration, lo, hi),
                     .eta = progress.eta});
    };
}

}  // namespace harvelo
