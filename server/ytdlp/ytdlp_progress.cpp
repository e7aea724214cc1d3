#include <chrono>
#include <utility>

#include "process/child_process.hpp"
#include "process/kill_on_stop.hpp"
#include "process/line_tail.hpp"
#include "ytdlp/ytdlp.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
constexpr std::chrono::milliseconds line_wait{200};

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

// Mirrors the progress lines in the task, keeps the other lines of standard error (where yt-dlp
// says what went wrong), then waits for the exit. A stop of the task kills yt-dlp with everything
// it started.
asio::awaitable<RunEnd> run_progress(Command command, TaskHandle task, std::uint8_t scale) {
    if (task.stopped()) co_return RunEnd{std::unexpected(std::string{stopped_run}), {}};
    const auto strand = co_await asio::this_coro::executor;
    auto child = ChildProcess::spawn(strand, command);
    if (!child) co_return RunEnd{std::unexpected(std::move(child.error())), {}};
    const KillOnStop kill_on_stop{task.stop, strand, *child};
    std::optional<int> exited;
    LineTail errors;
    LineHooks hooks{
        .on_line =
            [&](std::string_view line, Stream from) {
                // Which stream carries the template lines depends on yt-dlp's version.
                if (auto progress = parse_ytdlp_progress(line)) {
                    report(task, std::move(*progress), scale);
                } else if (from == Stream::err) {
                    errors.add(line);
                }
                return false;
            },
        .on_quiet =
            [&] {
                exited = child->try_wait();
                return exited.has_value();
            },
    };
    co_await follow_lines(child->out(), child->err(), line_wait, std::move(hooks));
    if (exited) co_return RunEnd{*exited, errors.text()};
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto exit = co_await child->wait();
    co_return RunEnd{std::move(exit), errors.text()};
}

}  // namespace

asio::awaitable<RunEnd> ytdlp_run_progress(Command command, TaskHandle task, std::uint8_t scale) {
    co_return co_await on_own_strand(run_progress(std::move(command), std::move(task), scale));
}

}  // namespace harvelo
