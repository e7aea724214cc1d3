#include <chrono>

#include "../process/child_process.hpp"
#include "ytdlp.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds line_wait{200};

void report(TaskRegistry& tasks, const std::string& task_id, DownloadProgress progress,
            std::uint8_t scale) {
    if (progress.percent) tasks.set_progress(task_id, scaled_percent(*progress.percent, scale));
    auto size = [](const std::optional<std::uint64_t>& bytes) -> std::optional<std::string> {
        if (!bytes) return std::nullopt;
        return size_text(*bytes);
    };
    tasks.set_task_meta(task_id, "download", std::move(progress.speed),
                        size(progress.downloaded_bytes), size(progress.total_bytes),
                        std::move(progress.eta));
}

// Tells whether the task was aborted, asked at most once per `line_wait` while lines flow, so
// that a download that never pauses can still be stopped.
class AbortCheck {
  public:
    AbortCheck(TaskRegistry& tasks, const std::string& task_id) : tasks_{tasks}, id_{task_id} {}
    bool now() {
        last_ = Clock::now();
        return tasks_.is_cancelled(id_);
    }
    bool when_due() { return Clock::now() - last_ >= line_wait && now(); }

  private:
    TaskRegistry& tasks_;
    const std::string& id_;
    Clock::time_point last_ = Clock::now();
};

asio::awaitable<std::expected<int, std::string>> run_progress(Command command, TaskRegistry& tasks,
                                                              std::string task_id,
                                                              std::uint8_t scale) {
    auto child = ChildProcess::spawn(co_await asio::this_coro::executor, command);
    if (!child) co_return std::unexpected(std::move(child.error()));
    AbortCheck aborted{tasks, task_id};
    bool cancelled = false;
    std::optional<int> exited;
    LineHooks hooks{
        .on_line =
            [&](std::string_view line) {
                if (auto progress = parse_ytdlp_progress(line)) {
                    report(tasks, task_id, std::move(*progress), scale);
                }
                cancelled = aborted.when_due();
                return cancelled;
            },
        .on_quiet =
            [&] {
                cancelled = aborted.now();
                if (!cancelled) exited = child->try_wait();
                return cancelled || exited.has_value();
            },
    };
    // Which stream carries the template lines depends on yt-dlp's version: both are followed.
    co_await follow_lines(child->out(), child->err(), Watched::out_and_err, line_wait,
                          std::move(hooks));
    if (cancelled) {
        if (child->kill()) co_await child->wait();
        co_return std::unexpected("cancelled");
    }
    if (exited) co_return *exited;
    co_return co_await child->wait();
}

}  // namespace

asio::awaitable<std::expected<int, std::string>> ytdlp_run_progress(Command command,
                                                                    TaskRegistry& tasks,
                                                                    std::string task_id,
                                                                    std::uint8_t scale) {
    co_return co_await on_own_strand(
        run_progress(std::move(command), tasks, std::move(task_id), scale));
}

}  // namespace harvelo
