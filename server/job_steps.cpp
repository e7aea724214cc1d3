#include "job_steps.hpp"

#include <system_error>
#include <utility>

namespace harvelo {

namespace fs = std::filesystem;

bool is_nonempty_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

void fail_job(TaskRegistry& tasks, const std::string& task_id, WorkFolder& folder,
              std::string_view message) {
    folder.remove();
    tasks.set_error(task_id, std::string{message});
}

void finish_job(const ServiceContext& context, const std::string& task_id, WorkFolder& folder,
                const fs::path& output, std::string_view file_name,
                std::string_view staging_failed) {
    auto download_id = context.downloads.stage_file(output, file_name);
    folder.remove();
    if (download_id) {
        context.tasks.set_done(task_id, std::move(*download_id));
    } else {
        context.tasks.set_error(task_id, std::string{staging_failed});
    }
}

}  // namespace harvelo
