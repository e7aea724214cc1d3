#include "upload_convert.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "../ffmpeg/ffmpeg.hpp"
#include "../http/form.hpp"
#include "../jobs.hpp"
#include "../paths.hpp"
#include "../text.hpp"
#include "../uuid.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

constexpr auto conversion_failed =
    "Conversion failed. Please upload a supported audio or video file containing an audio track.";

struct UploadJob {
    fs::path work_dir;
    http::FormFile upload;
    std::string format;
    std::string bitrate;
};

std::string normalise_format(std::string_view text) {
    std::string format{trim(text)};
    std::transform(format.begin(), format.end(), format.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return format;
}

bool is_mp3_bitrate(std::string_view bitrate) {
    return bitrate == "128" || bitrate == "192" || bitrate == "320";
}

bool is_nonempty_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

void remove_folder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Converts the uploaded file and stages the result. The work folder is gone before the task
// ends, on every path.
boost::asio::awaitable<void> run_upload_convert(SharedContext context, std::string task_id,
                                                UploadJob job) {
    TaskRegistry& tasks = context->tasks;
    if (job.upload.folder_failed) {
        tasks.set_error(task_id, "Failed to create temp dir.");
        co_return;
    }
    if (job.upload.write_failed) {
        remove_folder(job.work_dir);
        tasks.set_error(task_id, "Failed to write upload.");
        co_return;
    }
    tasks.set_progress(task_id, 5);
    tasks.set_task_meta(task_id, "convert", std::nullopt, std::nullopt, std::nullopt, std::nullopt);

    const auto input = job.work_dir / "input_file";
    const std::string file_name = "converted." + job.format;
    const auto output = job.work_dir / file_name;
    const auto& ffmpeg = context->tools.ffmpeg;
    const auto duration = co_await get_duration(ffmpeg, input);
    const auto code = co_await ffmpeg_run_progress(
        conversion_command(ffmpeg, input, job.format, job.bitrate, output), tasks, task_id,
        duration, 5, 100);
    if (!code || *code != 0 || !is_nonempty_file(output)) {
        remove_folder(job.work_dir);
        tasks.set_error(task_id, conversion_failed);
        co_return;
    }
    auto download_id = context->downloads.stage_file(output, file_name);
    remove_folder(job.work_dir);
    if (download_id) {
        tasks.set_done(task_id, std::move(*download_id));
    } else {
        tasks.set_error(task_id, "Failed to stage the converted file.");
    }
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
    const auto work_dir = system_temp_dir() / ("harvelo-" + new_uuid_v4());
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    const std::optional<http::FileTarget> upload_target{{"file", work_dir / "input_file"}};
    auto form = co_await http::read_form(request, upload_target);
    if (!form) {
        remove_folder(work_dir);
        co_return std::move(form.error());
    }
    auto format = normalise_format(form->text("format"));
    auto bitrate = form->text("bitrate", "192");
    if (const auto message = refusal(format, bitrate, form->file)) {
        remove_folder(work_dir);
        co_return http::error_response(400, *message);
    }
    auto task_id = context->tasks.new_task();
    UploadJob job{work_dir, *form->file, std::move(format), std::move(bitrate)};
    auto conversion = run_upload_convert(context, task_id, std::move(job));
    co_await spawn_job(std::move(conversion));
    co_return http::json_response(http::bhttp::status::ok, {{"taskId", task_id}});
}

}  // namespace harvelo
