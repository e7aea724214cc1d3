#include "api/links.hpp"

#include <nlohmann/json.hpp>

#include "ffmpeg/ffmpeg.hpp"
#include "http/form.hpp"
#include "jobs/link_jobs.hpp"
#include "url/video_id.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;

// The form's checks for the audio job, in order; the refusal's message, or nothing.
std::optional<std::string_view> audio_refusal(const AudioJob& job) {
    if (!is_output_format(job.format)) return "Unsupported output format.";
    if (job.format == "mp3" && !is_mp3_bitrate(job.bitrate)) return "Unsupported MP3 bitrate.";
    if (job.video_id.empty()) return "Please provide a valid YouTube video URL.";
    return std::nullopt;
}

// Starts a job for a new task in a work folder "<folder_prefix><uuid>" through `start`; answers
// with the task's id.
template <class Start, class JobRequest>
asio::awaitable<http::Response> started(SharedContext context, std::string_view folder_prefix,
                                        Start start, JobRequest job_request) {
    auto task_id = context->tasks.new_task();
    WorkFolder folder{context->work_base, folder_prefix};
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto starting = start(context, task_id, std::move(folder), std::move(job_request));
    co_await std::move(starting);
    co_return http::json_response(http::bhttp::status::ok, {{"taskId", std::move(task_id)}});
}

}  // namespace

asio::awaitable<http::Response> youtube_convert(SharedContext context, http::Request& request) {
    const http::FieldNames fields{"url", "format", "bitrate"};
    const std::optional<http::FileTarget> no_file;
    auto form = co_await http::read_form(request, fields, no_file);
    if (!form) co_return std::move(form.error());
    auto link = video_link(form->text("url")).value_or(VideoLink{});
    AudioJob job{std::move(link.url), std::move(link.id), normalise_format(form->text("format")),
                 form->text("bitrate", "192")};
    if (const auto message = audio_refusal(job)) co_return http::error_response(400, *message);
    co_return co_await started(context, "ytaudio-", start_youtube_convert, std::move(job));
}

asio::awaitable<http::Response> youtube_download_video(SharedContext context,
                                                       http::Request& request) {
    const http::FieldNames fields{"url", "format_id"};
    const std::optional<http::FileTarget> no_file;
    auto form = co_await http::read_form(request, fields, no_file);
    if (!form) co_return std::move(form.error());
    auto link = video_link(form->text("url"));
    if (!link) co_return http::error_response(400, "Invalid YouTube URL.");
    VideoJob job{std::move(link->url), std::move(link->id), form->text("format_id", "best")};
    co_return co_await started(context, "ytvideo-", start_youtube_download_video, std::move(job));
}

}  // namespace harvelo
