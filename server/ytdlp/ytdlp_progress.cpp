#include <chrono>
#include <utility>

#include "process/run_following.hpp"
#include "ytdlp/ytdlp.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;

void report(const TaskHandle& task, DownloadProgress progress, std::uint8_t scale) {
    auto size = [](const std::optional<std::uint64_t>& bytes) -> std::optional<std::string> {
        if (!bytes) return std::nullopt;
        return size_text(*bytes);
    };
    std::optional<std::uint8_t> percent;
    if (progress.percent) percent = scaled_percent(*progress.percent, scale);
    task.report({.phase = "download",
                 .progress = percent,
                 .speed = std::move(progress.speed),
                 .downloaded = size(progress.downloaded_bytes),
                 .total = size(progress.total_bytes),
                 .eta = std::move(progress.eta)});
}

}  // namespace

asio::awaitable<RunEnd> ytdlp_run_progress(Command command, TaskHandle task, std::uint8_t scale) {
    // Which stream carries the template lines depends on yt-dlp's version.
    const LineUse use = [&task, scale](std::string_view line, Stream) {
        auto progress = parse_ytdlp_progress(line);
        if (progress) report(task, std::move(*progress), scale);
        return progress.has_value();
    };
    co_return co_await run_following(std::move(command), task.stop, use);
}

}  // namespace harvelo
