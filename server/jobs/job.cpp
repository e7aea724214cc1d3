/*
 * Carries one task from its start to a single end: done, failed or cancelled. Every ending sets
 * `ended_`, removes the work folder and then reports to the registry, and later calls to end the
 * job do nothing. A requested stop turns a failure into a cancellation. A job destroyed without an
 * ending gets one from its destructor.
 */
#include "jobs/job.hpp"

#include <optional>
#include <utility>

#include "base/log.hpp"
#include "sys/storage_failure.hpp"

namespace harvelo {
namespace {

// The message of a failed job: the words for `cause` when it is a full or unwritable file system
// under the service's temporary folder, else `message`.
std::string failure_message(const WorkFolder& folder, std::string_view message,
                            const std::optional<std::error_code>& cause) {
    if (cause) {
        if (auto text = storage_failure_text(*cause, folder.path().parent_path())) return *text;
    }
    return std::string{message};
}

}  // namespace

bool is_nonempty_file(const std::filesystem::path& path) {
    std::error_code ec;
    // The error check comes last because file_size returns a huge value, not 0, when it fails.
    return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 &&
           !ec;
}

// `task_id` is copied, not moved, because the same list reads it again for the stop token.
Job::Job(SharedContext context, std::string task_id, WorkFolder folder, std::string failure)
    : context_{std::move(context)},
      task_{context_->tasks, task_id, context_->tasks.stop_token(task_id)},
      folder_{std::move(folder)},
      failure_{std::move(failure)} {}

// Marks the source as ended, so that its destructor does not end the task this job now carries.
Job::Job(Job&& other) noexcept
    : context_{other.context_},
      task_{other.task_},
      folder_{std::move(other.folder_)},
      failure_{std::move(other.failure_)},
      ended_{std::exchange(other.ended_, true)} {}

Job::~Job() {
    if (ended_) return;
    if (!end_if_stopped()) end_with_error(failure_);
}

bool Job::create_folder() {
    auto created = folder_.create();
    // Ends the task here already, so a caller that gets false only has to return.
    if (!created) fail("Failed to create temp dir.", created.error());
    return created.has_value();
}

void Job::fail(std::string_view message) {
    if (ended_ || end_if_stopped()) return;
    // The message is built before end_with_error removes the folder whose file system is examined.
    end_with_error(failure_message(folder_, message, storage_trouble(folder_.path())));
}

void Job::fail(std::string_view message, const std::error_code& cause) {
    if (ended_ || end_if_stopped()) return;
    end_with_error(failure_message(folder_, message, cause));
}

void Job::fail_run(std::string_view message, const Command& command, const RunEnd& end) {
    if (ended_ || end_if_stopped()) return;
    // Reached only without a stop, so a child that ended because of a cancellation is not logged
    // as a failure.
    log_line(failure_entry("Task " + task_.id, command.program.filename().string(), end));
    fail(message);
}

void Job::finish(const std::filesystem::path& output, std::string_view file_name,
                 std::string_view staging_failed, FileOrigin origin) {
    if (ended_ || end_if_stopped()) return;
    auto staged = context_->downloads.stage_file(output, file_name, std::move(origin));
    folder_.remove();
    if (!staged) return end_with_error(failure_message(folder_, staging_failed, staged.error()));
    // A stop may have come during staging; the staged file then belongs to no finished task and is
    // discarded before the task is cancelled.
    if (stopped()) {
        context_->downloads.discard_download(*staged);
        return cancel();
    }
    ended_ = true;
    task_.registry.set_done(task_.id, FinishedFile{std::move(*staged), std::string{file_name}});
}

// Does not look for a stop: the work has already taken effect, so a late one does not change the
// result.
void Job::succeed() {
    if (ended_) return;
    ended_ = true;
    folder_.remove();
    task_.registry.set_done(task_.id, std::nullopt);
}

void Job::cancel() {
    if (ended_) return;
    ended_ = true;
    folder_.remove();
    task_.registry.set_cancelled(task_.id);
}

// Does not test `ended_` itself; callers do so first. Setting it before the rest keeps the
// destructor from ending the task again.
void Job::end_with_error(std::string message) {
    ended_ = true;
    folder_.remove();
    task_.registry.set_error(task_.id, std::move(message));
}

// True means the task is already ended as cancelled, and the caller must not report anything more.
bool Job::end_if_stopped() {
    if (!stopped()) return false;
    cancel();
    return true;
}

}  // namespace harvelo
