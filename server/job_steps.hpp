#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lifecycle/work_folder.hpp"
#include "service.hpp"

namespace harvelo {

// Whether `path` is a regular file of at least one byte.
bool is_nonempty_file(const std::filesystem::path& path);

// Ends a failed job: removes its work folder, then ends the task with `message`.
void fail_job(TaskRegistry& tasks, const std::string& task_id, WorkFolder& folder,
              std::string_view message);

// Ends a job that made `output`: stages it under `file_name`, removes the work folder, then
// ends the task done with the download id, or with `staging_failed`.
void finish_job(const ServiceContext& context, const std::string& task_id, WorkFolder& folder,
                const std::filesystem::path& output, std::string_view file_name,
                std::string_view staging_failed);

}  // namespace harvelo
