/*
 * Keeps the background tasks in one lock-guarded map and turns them into JSON. A task enters
 * through new_task, which sweeps expired entries first; its job then moves it along with set_step
 * and ends it with set_done, set_error or set_cancelled, each finding the task by id and doing
 * nothing when it is gone. Readers get a copy of one task or a JSON array of the whole map.
 * Cancelling goes through the stop state held in the task: request_cancel asks, and the job sees
 * it through its token.
 */
#include "state/task_registry.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "base/json.hpp"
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
    // Reached only by a value outside the four enumerators; the switch has no default, so a
    // compiler can warn when a new status is left out.
    return "running";
}

// Writes the members of one JSON object, a comma before each but the first.
class MemberWriter {
  public:
    // The brace opened here is closed by the destructor, so the text is a complete object only
    // once the writer has gone out of scope.
    explicit MemberWriter(std::string& out) : out_{out} { out_ += '{'; }
    ~MemberWriter() { out_ += '}'; }
    MemberWriter(const MemberWriter&) = delete;
    MemberWriter& operator=(const MemberWriter&) = delete;

    void text(std::string_view key, std::string_view value) {
        name(key);
        append_json_string(out_, value);
    }
    void text(std::string_view key, const std::optional<std::string>& value) {
        if (value) return text(key, std::string_view{*value});
        name(key);
        out_ += "null";
    }
    void number(std::string_view key, std::optional<std::uint64_t> value) {
        name(key);
        out_ += value ? std::to_string(*value) : "null";
    }

  private:
    void name(std::string_view key) {
        // A value ends in a quote, a digit or the last letter of null, so a trailing brace can
        // only be the one the constructor wrote. Keys go out unescaped and must therefore be plain
        // names.
        if (out_.back() != '{') out_ += ',';
        out_ += '"';
        out_ += key;
        out_ += "\":";
    }

    std::string& out_;
};

}  // namespace

void append_task_json(std::string& out, const Task& task, std::string_view id) {
    MemberWriter members{out};
    members.text("downloadId", task.download_id);
    members.text("downloaded", task.downloaded);
    members.number("downloadedBytes", task.downloaded_bytes);
    members.text("error", task.error);
    members.text("eta", task.eta);
    members.text("fileName", task.file_name);
    if (!id.empty()) members.text("id", id);
    // The explicit std::string_view picks the overload: a plain string converts equally well to a
    // view and to an optional string, which would be ambiguous.
    members.text("phase", std::string_view{task.phase});
    members.number("progress", task.progress);
    members.text("speed", task.speed);
    members.number("speedBytes", task.speed_bytes);
    members.text("status", std::string_view{status_text(task.status)});
    members.text("total", task.total);
    members.number("totalBytes", task.total_bytes);
}

std::string task_json(const Task& task) {
    std::string out;
    append_task_json(out, task);
    return out;
}

TaskRegistry::TaskRegistry(Clock clock) : clock_{std::move(clock)} {}

std::string TaskRegistry::new_task() {
    cleanup_tasks();
    // The id is made and copied before the lock is taken, since one copy moves into the map as the
    // key and the other is returned.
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
        // Swapping hands the old texts to `step`, whose memory is freed when the function returns,
        // after the lock is released.
        task.phase.swap(step.phase);
        task.speed.swap(step.speed);
        task.downloaded.swap(step.downloaded);
        task.total.swap(step.total);
        task.eta.swap(step.eta);
        task.downloaded_bytes = step.downloaded_bytes;
        task.total_bytes = step.total_bytes;
        task.speed_bytes = step.speed_bytes;
        if (step.progress) {
            // With the task at 40, a step of 25 leaves 40 and a step of 250 gives 100.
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
        // When no file was given both locals are empty, so the swap clears whatever the task held.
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
    // The expiry is set once, in new_task, and steps do not extend it: a task made at second 100
    // goes in a sweep at second 3700. A job still running then finds its later reports ignored.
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

void TaskRegistry::append_all_json(std::string& out) {
    tasks_.with([&out](TaskMap& tasks) {
        // Sorting pointers avoids moving or copying tasks; they stay valid because the lock is
        // held until the array is written.
        std::vector<TaskMap::const_pointer> oldest_first;
        oldest_first.reserve(tasks.size());
        for (const auto& entry : tasks) oldest_first.push_back(&entry);
        // Every task lives as long as the others, so the one that expires first was made first.
        std::ranges::sort(oldest_first, [](auto a, auto b) {
            // The id breaks ties between equal expiry times, so the order does not depend on the
            // map's own.
            return std::tie(a->second.expires_at, a->first) <
                   std::tie(b->second.expires_at, b->first);
        });
        // A task's form is about 350 bytes.
        out.reserve(out.size() + oldest_first.size() * 400 + 2);
        out += '[';
        for (const auto* entry : oldest_first) {
            // After the first form the text ends in a closing brace, so a comma is due. An empty
            // map gives [].
            if (out.back() != '[') out += ',';
            append_task_json(out, entry->second, entry->first);
        }
        out += ']';
    });
}

void TaskRegistry::request_cancel(std::string_view id) {
    // Only a running task can be stopped. The stop is asked outside the lock: its callbacks
    // (killing a child, leaving a queue) must never wait for the registry.
    auto stop = tasks_.with([&](TaskMap& tasks) -> std::stop_source {
        const auto it = tasks.find(id);
        if (it == tasks.end() || it->second.status != TaskStatus::Running) {
            return std::stop_source{std::nostopstate};
        }
        // The copy shares its stop state with the task, so a request made on it reaches the tokens
        // already handed out. The status stays Running until the job reports its end.
        return it->second.stop;
    });
    if (stop) stop->request_stop();
}

std::stop_token TaskRegistry::stop_token(std::string_view id) {
    auto token = tasks_.with([&](TaskMap& tasks) -> std::stop_token {
        const auto it = tasks.find(id);
        return it == tasks.end() ? std::stop_token{} : it->second.stop.get_token();
    });
    // A default token has no stop state, so stop_requested() on it stays false.
    return token ? std::move(*token) : std::stop_token{};
}

}  // namespace harvelo
