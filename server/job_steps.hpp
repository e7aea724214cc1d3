#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "lifecycle/work_folder.hpp"
#include "service.hpp"

namespace harvelo {

// Whether `path` is a regular file of at least one byte.
bool is_nonempty_file(const std::filesystem::path& path);

// Ends a job whose child failed: removes its work folder, then ends the task with `message`, or
// with the words for a full or unwritable file system (naming the folder the work folder is in)
// when that is what the work folder's file system shows. It is looked at before the folder goes,
// while what the child wrote still takes its space.
void fail_job(TaskRegistry& tasks, const std::string& task_id, WorkFolder& folder,
              std::string_view message);

// Ends a job whose own file work failed with `cause`: as above, with the words for a full or
// unwritable file system when `cause` is one of those, else `message`.
void fail_job(TaskRegistry& tasks, const std::string& task_id, WorkFolder& folder,
              std::string_view message, const std::error_code& cause);

// Ends a job that made `output`: stages it under `file_name`, removes the work folder, then
// ends the task done with the download id, or with `staging_failed` (or the words for a full or
// unwritable file system when that is why staging failed).
void finish_job(const ServiceContext& context, const std::string& task_id, WorkFolder& folder,
                const std::filesystem::path& output, std::string_view file_name,
                std::string_view staging_failed);

}  // namespace harvelo
