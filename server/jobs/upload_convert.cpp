#include "jobs/upload_convert.hpp"

#include <nlohmann/json.hpp>

#include "ffmpeg/ffmpeg.hpp"
#include "http/form.hpp"
#include "jobs/job.hpp"
#include "jobs/progress_steps.hpp"
#include "jobs/start_job.hpp"

namespace harvelo {
namespace {

constexpr auto conversion_failed =
    "Conversion failed. Please upload a supported audio or video file containing an audio track.";

struct UploadJob {
    http::FormFile upload;
    std::string format;
    std::string bitrate;
};

// Converts the uploaded file and stages the result.
boost::asio::awaitable<void> run_upload_convert(Job job, UploadJob upload) {
    if (upload.upload.folder_error) {
        co_return job.fail("Failed to create temp dir.", *upload.upload.folder_error);
    }
    if (upload.upload.write_error) {
        co_return job.fail("Failed to write upload.", *upload.upload.write_error);
    }
    job.task().report({.phase = "convert", .progress = 5});
    const auto input = job.folder() / "input_file";
    const std::string file_name = "converted." + upload.format;
    const auto output = job.folder() / file_name;
    const auto ffmpeg = job.context().tools.current().ffmpeg;
    const auto turn = co_await job.context().conversions.wait_for_turn(job.task().stop);
    if (!turn) co_return job.cancel();
    const auto duration = co_await get_duration(ffmpeg, input, job.task().stop);
    auto command = conversion_command(ffmpeg, input, upload.format, upload.bitrate, output);
    const auto converted = co_await ffmpeg_run_progress(command, job.task().stop, duration,
                                                        conversion_steps(job.task(), 5, 100));
    if (!converted.succeeded() || !is_nonempty_file(output)) {
        co_return job.fail_run(conversion_failed, command, converted);
    }
    job.finish(output, file_name, "Failed to stage the converted file.");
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
    Job job{context, task_id, std::move(folder), conversion_failed};
    UploadJob upload{*form->file, std::move(format), std::move(bitrate)};
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto work = run_upload_convert(std::move(job), std::move(upload));
    co_await start_job(std::move(work));
    co_return http::json_response(http::bhttp::status::ok, {{"taskId", task_id}});
}

}  // namespace harvelo
