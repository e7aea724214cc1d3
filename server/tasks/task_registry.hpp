#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "../guarded.hpp"

namespace harvelo {

enum class TaskStatus { Running, Done, Error };

struct Task {
    std::string phase;
    std::optional<std::string> speed;
    std::optional<std::string> downloaded;
    std::optional<std::string> total;
    std::optional<std::string> eta;
    std::optional<std::string> download_id;
    std::optional<std::string> error;
    std::chrono::steady_clock::time_point expires_at;
    TaskStatus status = TaskStatus::Running;
    std::uint8_t progress = 0;
};

// The JSON form of a task: all nine members, absent texts as null, keys in byte order.
nlohmann::json task_json(const Task& task);

// Background tasks by id, and the ids for which an abort was asked. Every operation is safe from
// any thread, holds its lock only for a map operation, never holds both locks at once, and never
// fails towards the caller: an unknown id is ignored.
class TaskRegistry {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds lifetime{3600};

    explicit TaskRegistry(Clock clock = &std::chrono::steady_clock::now);

    // Sweeps expired tasks, then registers a running task at 0 % in phase "download".
    std::string new_task();
    // Raises the progress to `percent` (capped at 100); never lowers it.
    void set_progress(std::string_view id, std::uint8_t percent);
    void set_task_meta(std::string_view id, std::string phase, std::optional<std::string> speed,
                       std::optional<std::string> downloaded, std::optional<std::string> total,
                       std::optional<std::string> eta);
    // Ends the task done at 100 %, with the id of the file it made if it made one.
    void set_done(std::string_view id, std::optional<std::string> download_id);
    void set_error(std::string_view id, std::string message);
    // Removes every task whose expiry is not later than now, whatever its status.
    void cleanup_tasks();
    // A copy of the task, or nothing when it is unknown.
    std::optional<Task> find_task(std::string_view id);

    // Marks a running task for cancellation; an id of no running task is ignored.
    void request_cancel(std::string_view id);
    bool is_cancelled(std::string_view id);
    void clear_cancel(std::string_view id);

  private:
    struct Hash : std::hash<std::string_view> {
        using is_transparent = void;
    };
    using TaskMap = std::unordered_map<std::string, Task, Hash, std::equal_to<>>;
    using IdSet = std::unordered_set<std::string, Hash, std::equal_to<>>;

    Clock clock_;
    Guarded<TaskMap> tasks_;
    Guarded<IdSet> cancelled_;
};

// The process-wide registry that the routes and jobs of the service share.
TaskRegistry& task_registry();

}  // namespace harvelo
