#include "state/task_registry.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <tuple>

#include "base/uuid.hpp"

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
        case TaskStatus::Cancelled:
            return "cancelled";
    }
    return "running";
}

nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json optional_number(const std::optional<std::uint64_t>& number) {
    return number ? nlohmann::json(*number) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json task_json(const Task& task) {
    return {
        {"downloadId", optional_text(task.download_id)},
        {"downloaded", optional_text(task.downloaded)},
        {"downloadedBytes", optional_number(task.downloaded_bytes)},
        {"error", optional_text(task.error)},
        {"eta", optional_text(task.eta)},
        {"fileName", optional_text(task.file_name)},
        {"phase", task.phase},
        {"progress", task.progress},
        {"speed", optional_text(task.speed)},
        {"speedBytes", optional_number(task.speed_bytes)},
        {"status", status_text(task.status)},
        {"total", optional_text(task.total)},
        {"totalBytes", optional_number(task.total_bytes)},
    };
}

TaskRegistry::TaskRegistry(Clock clock) : clock_{std::move(clock)} {}

std::string TaskRegistry::new_task() {
    cleanup_tasks();
    std::string id = new_uuid_v4();
    Task task;
    task.phase = "download";
    task.expires_at = clock_() + lifetime;
    std::string key = id;
    tasks_.with([&](TaskMap& tasks) { tasks.insert_or_assign(std::move(key), std::move(task)); });
    return id;
}

void TaskRegistry::set_step(std::string_view id, TaskStep step) {
    tasks_.with([&](TaskMap& tasks) {
        auto it = tasks.find(id);
        if (it == tasks.end()) return;
        Task& task = it->second;
        task.phase.swap(step.phase);
        task.speed.swap(step.speed);
        task.downloaded.swap(step.downloaded);
        task.total.swap(step.total);
        task.eta.swap(step.eta);
        task.downloaded_bytes = step.downloaded_bytes;
        task.total_bytes = step.total_bytes;
        task.speed_bytes = step.speed_bytes;
        if (step.progress) {
            task.progress = std::max(task.progress, std::min<std::uint8_t>(*step.progress, 100));
        }
    });
}

void TaskRegistry::set_done(std::string_view id, std::optional<FinishedFile> file) {
    std::optional<std::string> download_id;
    std::optional<std::string> file_name;
    if (file) {
        download_id = std::move(file->download_id);
        file_name = std::move(file->file_name);
    }
    tasks_.with([&](TaskMap& tasks) {
        auto it = tasks.find(id);
        if (it == tasks.end()) return;
        it->second.status = TaskStatus::Done;
        it->second.progress = 100;
        it->second.download_id.swap(download_id);
        it->second.file_name.swap(file_name);
    });
}

void TaskRegistry::set_error(std::string_view id, std::string message) {
    std::optional<std::string> value{std::move(message)};
    tasks_.with([&](TaskMap& tasks) {
        auto it = tasks.find(id);
        if (it == tasks.end()) return;
        it->second.status = TaskStatus::Error;
        it->second.error.swap(value);
    });
}

void TaskRegistry::set_cancelled(std::string_view id) {
    tasks_.with([&](TaskMap& tasks) {
        if (auto it = tasks.find(id); it != tasks.end()) it->second.status = TaskStatus::Cancelled;
    });
}

void TaskRegistry::cleanup_tasks() {
    const auto now = clock_();
    tasks_.with([&](TaskMap& tasks) {
        std::erase_if(tasks, [&](const auto& entry) { return entry.second.expires_at <= now; });
    });
}

std::optional<Task> TaskRegistry::find_task(std::string_view id) {
    auto found = tasks_.with([&](TaskMap& tasks) -> std::optional<Task> {
        auto it = tasks.find(id);
        if (it == tasks.end()) return std::nullopt;
        return it->second;
    });
    return found ? std::move(*found) : std::nullopt;
}

std::vector<std::pair<std::string, Task>> TaskRegistry::all_tasks() {
    auto copied = tasks_.with([](TaskMap& tasks) {
        return std::vector<std::pair<std::string, Task>>(tasks.begin(), tasks.end());
    });
    if (!copied) return {};
    // Every task lives as long as the others, so the one that expires first was made first.
    std::ranges::sort(*copied, [](const auto& a, const auto& b) {
        return std::tie(a.second.expires_at, a.first) < std::tie(b.second.expires_at, b.first);
    });
    return std::move(*copied);
}

void TaskRegistry::request_cancel(std::string_view id) {
    // Only a running task can be stopped. The stop is asked outside the lock: its callbacks
    // (killing a child, leaving a queue) must never wait for the registry.
    auto stop = tasks_.with([&](TaskMap& tasks) -> std::stop_source {
        const auto it = tasks.find(id);
        if (it == tasks.end() || it->second.status != TaskStatus::Running) {
            return std::stop_source{std::nostopstate};
        }
        return it->second.stop;
    });
    if (stop) stop->request_stop();
}

std::stop_token TaskRegistry::stop_token(std::string_view id) {
    auto token = tasks_.with([&](TaskMap& tasks) -> std::stop_token {
        const auto it = tasks.find(id);
        return it == tasks.end() ? std::stop_token{} : it->second.stop.get_token();
    });
    return token ? std::move(*token) : std::stop_token{};
}

}  // namespace harvelo
