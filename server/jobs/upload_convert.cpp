/*
 * Converts an uploaded file to the requested format as a background task. The starter binds
 * context, task id and folder into a job and spawns the coroutine, so its caller does not wait for
 * the conversion. The coroutine ends early on errors the request recorded; otherwise it waits for
 * a turn, then measures, converts and stages the file.
 */
#include "jobs/upload_convert.hpp"

#include <utility>

#include "ffmpeg/ffmpeg.hpp"
#include "jobs/job.hpp"
#include "jobs/progress_steps.hpp"
#include "jobs/start_job.hpp"

namespace harvelo {
namespace {

// Serves twice: as the job's fallback message and as the message for a failed ffmpeg run.
constexpr auto conversion_failed =
    "Conversion failed. Please upload a supported audio or video file containing an audio track.";

// Converts the uploaded file and stages the result.
boost::asio::awaitable<void> run_upload_convert(Job job, UploadConversion upload) {
    if (upload.folder_error) {
        co_return job.fail("Failed to create temp dir.", *upload.folder_error);
    }
    if (upload.write_error) {
        co_return job.fail("Failed to write upload.", *upload.write_error);
    }
    job.task().report({.phase = "convert", .progress = 5});
    const std::string file_name = "converted." + upload.format;
    const auto output = job.folder() / file_name;
    const auto ffmpeg = job.context().tools.current().ffmpeg;
    // The turn is held until the coroutine ends, so measuring, converting and staging share it; a
    // stop while waiting cancels the task before ffmpeg runs.
    const auto turn = co_await job.context().conversions.wait_for_turn(job.task().stop);
    if (!turn) co_return job.cancel();
    const auto duration = co_await get_duration(ffmpeg, upload.input, job.task().stop);
    auto command = conversion_command(ffmpeg, upload.input, upload.format, upload.bitrate, output);
    const auto converted = co_await ffmpeg_run_progress(command, job.task().stop, duration,
                                                        conversion_steps(job.task(), 5, 100));
    // A run that succeeds but leaves no output, or an empty one, still counts as failed.
    if (!converted.succeeded() || !is_nonempty_file(output)) {
        co_return job.fail_run(conversion_failed, command, converted);
    }
    job.finish(output, file_name, "Failed to stage the converted file.");
}

}  // namespace

boost::asio::awaitable<void> start_upload_convert(SharedContext context, std::string task_id,
                                                  WorkFolder folder, UploadConversion upload) {
    Job job{std::move(context), std::move(task_id), std::move(folder), conversion_failed};
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto work = run_upload_convert(std::move(job), std::move(upload));
    co_await start_job(std::move(work));
}

}  // namespace harvelo
