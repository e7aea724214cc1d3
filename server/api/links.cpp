#include "api/links.hpp"

#include "api/started_task.hpp"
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

}  // namespace

asio::awaitable<http::Response> youtube_convert(SharedContext context, http::Request& request) {
    const http::FieldNames fields{"url", "format", "bitrate", "loudness"};
    const std::optional<http::FileTarget> no_file;
    auto form = co_await http::read_form(request, fields, no_file);
    if (!form) co_return std::move(form.error());
    auto link = video_link(form->text("url")).value_or(VideoLink{});
    AudioJob job{std::move(link.url), std::move(link.id), normalise_format(form->text("format")),
                 form->text("bitrate", "192"), form->checked("loudness")};
    if (const auto message = audio_refusal(job)) co_return http::error_response(400, *message);
    WorkFolder folder{context->work_base, "ytaudio-"};
    co_return co_await started_task(context, std::move(folder), start_youtube_convert,
                                    std::move(job));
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
    WorkFolder folder{context->work_base, "ytvideo-"};
    co_return co_await started_task(context, std::move(folder), start_youtube_download_video,
                                    std::move(job));
}

}  // namespace harvelo
