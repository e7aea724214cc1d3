/*
 * Keeps the state of background tasks in one guarded map and the requests to cancel them in a
 * separate guarded set. The id from new_task is the key for every later call: a job reports
 * progress and details, polls is_cancelled, and finishes with set_done or set_error, which also
 * drop its cancel mark. Nothing here runs on a timer; expired tasks and leftover marks go when
 * new_task or a direct cleanup_tasks call sweeps them. Values are built before a lock is taken
 * where possible, and the two locks are taken one after the other.
 */
#include "task_registry.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "../uuid.hpp"

namespace harvelo {
namespace {

const char* status_text(TaskStatus status) {
    switch (status) {
        case TaskStatus::Running:
            return "running";
        case TaskStatus::Done:
            return "done";
        case TaskStatus::Error:
            return "error";
    }
    return "running";
}

nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json task_json(const Task& task) {
    return {
        {"downloadId", optional_text(task.download_id)},
        {"downloaded", optional_text(task.downloaded)},
        {"error", optional_text(task.error)},
        {"eta", optional_text(task.eta)},
        {"phase", task.phase},
        {"progress", task.progress},
        {"speed", optional_text(task.speed)},
        {"status", status_text(task.status)},
        {"total", optional_text(task.total)},
    };
}

TaskRegistry::TaskRegistry(Clock clock) : clock_{std::move(clock)} {}

std::string TaskRegistry::new_task() {
    cleanup_tasks();
    std::string id = new_uuid_v4();
    Task task;
    task.phase = "download";
    // The hour counts from creation and no other method extends it, so a task still running after
    // that is dropped at the next sweep and later updates to it are ignored.
    task.expires_at = clock_() + lifetime;
    // The map gets its own copy of the id, because the key is moved away while id is still needed
    // for the return.
    std::string key = id;
    tasks_.with([&](TaskMap& tasks) { tasks.insert_or_assign(std::move(key), std::move(task)); });
    return id;
}

void TaskRegistry::set_progress(std::string_view id, std::uint8_t percent) {
    const auto capped = std::min<std::uint8_t>(percent, 100);
    tasks_.with([&](TaskMap& tasks) {
        // Late or repeated reports cannot move the bar back: at 40, a report of 30 changes
        // nothing, while 250 is capped and gives 100.
        if (auto it = tasks.find(id); it != tasks.end() && capped > it->second.progress) {
            it->second.progress = capped;
        }
    });
}

void TaskRegistry::set_task_meta(std::string_view id, std::string phase,
                                 std::optional<std::string> speed,
                                 std::optional<std::string> downloaded,
                                 std::optional<std::string> total, std::optional<std::string> eta) {
    tasks_.with([&](TaskMap& tasks) {
        auto it = tasks.find(id);
        if (it == tasks.end()) return;
        Task& task = it->second;
        // Swapping hands the old strings to the by-value parameters, which are freed when the
        // method returns and not inside the locked section. An absent value replaces the previous
        // one, so callers must pass every text they want kept.
        task.phase.swap(phase);
        task.speed.swap(speed);
        task.downloaded.swap(downloaded);
        task.total.swap(total);
        task.eta.swap(eta);
    });
}

void TaskRegistry::set_done(std::string_view id, std::optional<std::string> download_id) {
    clear_cancel(id);
    std::optional<std::string> value{std::move(download_id)};
    tasks_.with([&](TaskMap& tasks) {
        auto it = tasks.find(id);
        if (it == tasks.end()) return;
        it->second.status = TaskStatus::Done;
        it->second.progress = 100;
        it->second.download_id.swap(value);
    });
}

// Progress stays where it was when the task failed; only the status and the message change.
void TaskRegistry::set_error(std::string_view id, std::string message) {
    clear_cancel(id);
    std::optional<std::string> value{std::move(message)};
    tasks_.with([&](TaskMap& tasks) {
        auto it = tasks.find(id);
        if (it == tasks.end()) return;
        it->second.status = TaskStatus::Error;
        it->second.error.swap(value);
    });
}

void TaskRegistry::cleanup_tasks() {
    const auto now = clock_();
    // The surviving ids are copied out so that the marks can be filtered after the task lock is
    // released, without holding both.
    std::vector<std::string> live;
    tasks_.with([&](TaskMap& tasks) {
        // A task whose expiry equals now is already expired.
        std::erase_if(tasks, [&](const auto& entry) { return entry.second.expires_at <= now; });
        for (const auto& entry : tasks) live.push_back(entry.first);
    });
    // A mark lives no longer than its task: one for a task that has gone, or never was, goes.
    std::ranges::sort(live);
    cancelled_.with([&](IdSet& ids) {
        std::erase_if(ids,
                      [&](const std::string& id) { return !std::ranges::binary_search(live, id); });
    });
}

std::optional<Task> TaskRegistry::find_task(std::string_view id) {
    auto found = tasks_.with([&](TaskMap& tasks) -> std::optional<Task> {
        auto it = tasks.find(id);
        if (it == tasks.end()) return std::nullopt;
        return it->second;
    });
    // The result is nested: the outer optional is empty when the guarded call gave no result, the
    // inner one when the id is unknown. Both become nothing for the caller.
    return found ? std::move(*found) : std::nullopt;
}

void TaskRegistry::request_cancel(std::string_view id) {
    // Only a running task can be stopped: a mark for any other id could never be read, and
    // storing one for every id a caller sends would let the marks grow without bound. The task
    // may end between the look-up and the mark; that mark goes with the task at its expiry.
    const auto running = tasks_.with([&](TaskMap& tasks) {
        const auto it = tasks.find(id);
        return it != tasks.end() && it->second.status == TaskStatus::Running;
    });
    if (!running.value_or(false)) return;
    std::string key{id};
    cancelled_.with([&](IdSet& ids) { ids.insert(std::move(key)); });
}

bool TaskRegistry::is_cancelled(std::string_view id) {
    // When the guarded call gives no result, the task counts as not cancelled and its job carries
    // on.
    return cancelled_.with([&](IdSet& ids) { return ids.contains(id); }).value_or(false);
}

void TaskRegistry::clear_cancel(std::string_view id) {
    cancelled_.with([&](IdSet& ids) {
        if (auto it = ids.find(id); it != ids.end()) ids.erase(it);
    });
}

TaskRegistry& task_registry() {
    // Built on the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static TaskRegistry registry;
    return registry;
}

}  // namespace harvelo
