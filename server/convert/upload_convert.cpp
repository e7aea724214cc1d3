#include "upload_convert.hpp"

#include <nlohmann/json.hpp>

#include "../ffmpeg/conversion_queue.hpp"
#include "../ffmpeg/ffmpeg.hpp"
#include "../http/form.hpp"
#include "../job_steps.hpp"
#include "../jobs.hpp"

namespace harvelo {
namespace {

constexpr auto conversion_failed =
    "Conversion failed. Please upload a supported audio or video file containing an audio track.";

struct UploadJob {
    WorkFolder folder;
    http::FormFile upload;
    std::string format;
    std::string bitrate;
};

// Converts the uploaded file and stages the result. The work folder is gone before the task
// ends, on every path.
boost::asio::awaitable<void> run_upload_convert(SharedContext context, std::string task_id,
                                                UploadJob job) {
    TaskRegistry& tasks = context->tasks;
    if (job.upload.folder_error) {
        co_return fail_job(tasks, task_id, job.folder, "Failed to create temp dir.",
                           *job.upload.folder_error);
    }
    if (job.upload.write_error) {
        co_return fail_job(tasks, task_id, job.folder, "Failed to write upload.",
                           *job.upload.write_error);
    }
    tasks.set_progress(task_id, 5);
    tasks.set_task_meta(task_id, "convert", std::nullopt, std::nullopt, std::nullopt, std::nullopt);

    const auto input = job.folder / "input_file";
    const std::string file_name = "converted." + job.format;
    const auto output = job.folder / file_name;
    const auto ffmpeg = context->tools.current().ffmpeg;
    const auto turn = co_await conversion_queue().wait_for_turn();
    const auto duration = co_await get_duration(ffmpeg, input);
    const auto code = co_await ffmpeg_run_progress(
        conversion_command(ffmpeg, input, job.format, job.bitrate, output), tasks, task_id,
        duration, 5, 100);
    if (!code || *code != 0 || !is_nonempty_file(output)) {
        co_return fail_job(tasks, task_id, job.folder, conversion_failed);
    }
    finish_job(*context, task_id, job.folder, output, file_name,
               "Failed to stage the converted file.");
}

// The form's checks, in order; the refusal's message, or nothing when the form is good.
std::optional<std::string_view> refusal(const std::string& format, const std::string& bitrate,
                                        const std::optional<http::FormFile>& file) {
    if (!is_output_format(format)) return "Unsupported output format.";
    if (format == "mp3" && !is_mp3_bitrate(bitrate)) {
        return "Unsupported MP3 bitrate. Choose 128, 192, or 320 kbps.";
    }
    if (!file || file->size == 0) return "The uploaded file is empty.";
    return std::nullopt;
}

}  // namespace

boost::asio::awaitable<http::Response> convert(SharedContext context, http::Request& request) {
    // The upload is written into the work folder as it arrives; the folder goes with this object
    // on every path that does not hand it to the job.
    WorkFolder folder{"harvelo-"};
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    const std::optional<http::FileTarget> upload_target{
        {"file", folder / "input_file", [&folder] { return folder.create(); }}};
    const http::FieldNames fields{"format", "bitrate"};
    auto form = co_await http::read_form(request, fields, upload_target);
    if (!form) co_return std::move(form.error());
    auto format = normalise_format(form->text("format"));
    auto bitrate = form->text("bitrate", "192");
    if (const auto message = refusal(format, bitrate, form->file)) {
        co_return http::error_response(400, *message);
    }
    auto task_id = context->tasks.new_task();
    UploadJob job{std::move(folder), *form->file, std::move(format), std::move(bitrate)};
    auto conversion = run_upload_convert(context, task_id, std::move(job));
    co_await spawn_job(std::move(conversion), context->tasks, task_id, conversion_failed);
    co_return http::json_response(http::bhttp::status::ok, {{"taskId", task_id}});
}

}  // namespace harvelo
