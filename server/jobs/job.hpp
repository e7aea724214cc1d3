#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "process/command.hpp"
#include "process/run_end.hpp"
#include "state/service_context.hpp"
#include "sys/work_folder.hpp"

namespace harvelo {

// Whether `path` is a regular file of at least one byte.
bool is_nonempty_file(const std::filesystem::path& path);

// The life of one background job, written once: its task, its private work folder, and the three
// ways it ends: done with a staged file, failed with a message, or cancelled. Every ending asks
// first whether the task was asked to stop, and then ends it cancelled instead: a stopped job
// stages nothing. The task ends exactly once, after the work folder is gone; a job dropped
// without an ending (an exception inside it) ends it with its general failure message.
class Job {
  public:
    Job(SharedContext context, std::string task_id, WorkFolder folder, std::string failure);
    Job(Job&& other) noexcept;
    Job& operator=(Job&&) = delete;
    ~Job();

    const ServiceContext& context() const { return *context_; }
    const TaskHandle& task() const { return task_; }
    bool stopped() const { return task_.stopped(); }
    WorkFolder& folder() { return folder_; }

    // Creates the work folder; false, with the job ended, when it cannot be made.
    [[nodiscard]] bool create_folder();

    // Ends the job with `message`, or with the words for a full or unwritable file system (naming
    // the folder the work folder is in) when that is what the work folder's file system shows.
    // It is looked at before the folder goes, while what a child wrote still takes its space.
    void fail(std::string_view message);
    // Ends a job whose own file work failed with `cause`: as above, with the words for a full or
    // unwritable file system when `cause` is one of those.
    void fail(std::string_view message, const std::error_code& cause);
    // Ends a job whose child `command` failed as `end` says: the service's log gets the task id,
    // the command's name, how it ended and its last lines on standard error; the task gets
    // `message`.
    void fail_run(std::string_view message, const Command& command, const RunEnd& end);
    // Stages `output` under `file_name`, with what it was made from, and ends the job done with
    // its download id and that name, which the page offers the user, or with `staging_failed` (or
    // the words for a full or unwritable file system). A stop asked while staging discards the
    // staged file.
    void finish(const std::filesystem::path& output, std::string_view file_name,
                std::string_view staging_failed, FileOrigin origin);
    // Ends the job done without a file. Its work is complete: a stop asked meanwhile changes
    // nothing.
    void succeed();
    // Ends the job cancelled.
    void cancel();

  private:
    void end_with_error(std::string message);
    bool end_if_stopped();

    SharedContext context_;
    TaskHandle task_;
    WorkFolder folder_;
    std::string failure_;
    bool ended_ = false;
};

}  // namespace harvelo
