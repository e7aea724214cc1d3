#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/guarded.hpp"

namespace harvelo {

enum class TaskStatus { Running, Done, Error, Cancelled };

struct Task {
    std::string phase;
    std::optional<std::string> speed;
    std::optional<std::string> downloaded;
    std::optional<std::string> total;
    std::optional<std::string> eta;
    // The transfer's figures as numbers, for the page to write in its own units.
    std::optional<std::uint64_t> downloaded_bytes;
    std::optional<std::uint64_t> total_bytes;
    std::optional<std::uint64_t> speed_bytes;  // per second
    std::optional<std::string> download_id;
    // The name of the file the task staged, once it is done.
    std::optional<std::string> file_name;
    std::optional<std::string> error;
    std::chrono::steady_clock::time_point expires_at;
    TaskStatus status = TaskStatus::Running;
    std::uint8_t progress = 0;
    // Asked to stop by an abort; the task's job and its children obey it.
    std::stop_source stop;
};

// Appends the JSON form of a task to `out`: all thirteen members, and "id" when `id` is given,
// absent values as null, keys in byte order. Written straight to text: a list of a thousand
// tasks is answered many times a second.
void append_task_json(std::string& out, const Task& task, std::string_view id = {});
// The JSON form of a task as text.
std::string task_json(const Task& task);

// One step of a running task's work as the page sees it, applied in one registry operation so
// that a poll never mixes two steps: the phase, the four texts and the three figures replace the
// old ones (an absent one clears its field), and the progress rises to the given value (capped at
// 100), never lowered.
struct TaskStep {
    std::string phase;
    std::optional<std::uint8_t> progress = std::nullopt;
    std::optional<std::string> speed = std::nullopt;
    std::optional<std::string> downloaded = std::nullopt;
    std::optional<std::string> total = std::nullopt;
    std::optional<std::string> eta = std::nullopt;
    std::optional<std::uint64_t> downloaded_bytes = std::nullopt;
    std::optional<std::uint64_t> total_bytes = std::nullopt;
    std::optional<std::uint64_t> speed_bytes = std::nullopt;
};

// The file a task made: its download id and the name it was staged under.
struct FinishedFile {
    std::string download_id;
    std::string file_name;
};

// Background tasks by id. Every operation is safe from any thread, holds its lock only for a
// map operation, and never fails towards the caller: an unknown id is ignored.
class TaskRegistry {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds lifetime{3600};

    explicit TaskRegistry(Clock clock = &std::chrono::steady_clock::now);

    // Sweeps expired tasks, then registers a running task at 0 % in phase "download".
    std::string new_task();
    void set_step(std::string_view id, TaskStep step);
    // Ends the task done at 100 %, with the file it made if it made one.
    void set_done(std::string_view id, std::optional<FinishedFile> file);
    void set_error(std::string_view id, std::string message);
    // Ends the task cancelled, at the progress it had reached.
    void set_cancelled(std::string_view id);
    // Removes every task whose expiry is not later than now, whatever its status.
    void cleanup_tasks();
    // A copy of the task, or nothing when it is unknown.
    std::optional<Task> find_task(std::string_view id);
    // Appends every task to `out` as a JSON array of their forms with their ids, oldest first.
    // Written while the lock is held, instead of copying a thousand tasks out first: a progress
    // step of a job waits that long (about a millisecond for a thousand).
    void append_all_json(std::string& out);

    // Asks a running task to stop; an id of no running task is ignored. The stop callbacks of the
    // task's job run in the caller's thread, outside the registry's lock.
    void request_cancel(std::string_view id);
    // The token by which the task's job learns that it was asked to stop; for an unknown id one
    // that is never stopped.
    std::stop_token stop_token(std::string_view id);

  private:
    struct Hash : std::hash<std::string_view> {
        using is_transparent = void;
    };
    using TaskMap = std::unordered_map<std::string, Task, Hash, std::equal_to<>>;

    Clock clock_;
    Guarded<TaskMap> tasks_;
};

// A running task as its job and the job's runners hold it: where they report, and whether it was
// asked to stop.
struct TaskHandle {
    TaskRegistry& registry;
    std::string id;
    std::stop_token stop;

    void report(TaskStep step) const { registry.set_step(id, std::move(step)); }
    bool stopped() const { return stop.stop_requested(); }
};

}  // namespace harvelo
