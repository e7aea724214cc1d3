/*
 * Ends a job's task, failed or done. Each ending first does what needs the files in the work
 * folder, then removes the folder, and reports to the registry last, so a task is not shown as
 * ended while its folder still awaits removal.
 */
#include "job_steps.hpp"

#include <utility>

#include "storage_failure.hpp"

namespace harvelo {

namespace fs = std::filesystem;

namespace {

// The message of a failed job: the words for `cause` when it is a full or unwritable file system
// under the service's temporary folder, else `message`.
std::string failure_message(const WorkFolder& folder, std::string_view message,
                            const std::optional<std::error_code>& cause) {
    if (cause) {
        // Names the parent, since the work folder itself does not outlive the job. A cause that
        // yields no text falls through to `message`.
        if (auto text = storage_failure_text(*cause, folder.path().parent_path())) return *text;
    }
    return std::string{message};
}

}  // namespace

bool is_nonempty_file(const fs::path& path) {
    std::error_code ec;
    // On an error file_size gives the largest uintmax_t, which passes the test for > 0, so `ec`
    // has to be read after it.
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

void fail_job(TaskRegistry& tasks, const std::string& task_id, WorkFolder& folder,
              std::string_view message) {
    auto text = failure_message(folder, message, storage_trouble(folder.path()));
    folder.remove();
    tasks.set_error(task_id, std::move(text));
}

void fail_job(TaskRegistry& tasks, const std::string& task_id, WorkFolder& folder,
              std::string_view message, const std::error_code& cause) {
    auto text = failure_message(folder, message, cause);
    folder.remove();
    tasks.set_error(task_id, std::move(text));
}

void finish_job(const ServiceContext& context, const std::string& task_id, WorkFolder& folder,
                const fs::path& output, std::string_view file_name,
                std::string_view staging_failed) {
    // Staged before the folder goes, as the output may lie in it.
    auto staged = context.downloads.stage_file(output, file_name);
    folder.remove();
    if (staged) {
        context.tasks.set_done(task_id, std::move(*staged));
    } else {
        context.tasks.set_error(task_id, failure_message(folder, staging_failed, staged.error()));
    }
}

}  // namespace harvelo
