#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "service.hpp"

namespace harvelo {

// A job's private work folder, "<prefix><uuid>" in the system temporary directory. The object
// owns the folder from the start: it is removed with everything in it by `remove`, or at the
// latest when the object goes, on every path.
class WorkFolder {
  public:
    explicit WorkFolder(std::string_view prefix);
    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&&) = delete;
    ~WorkFolder();

    // Creates the folder, private to the user, with any missing parents.
    bool create();
    // Removes the folder with everything in it; errors are ignored.
    void remove();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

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
