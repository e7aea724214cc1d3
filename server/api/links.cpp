/*
 * Starts the audio and the video task for a link. Each route reads its form, checks the fields,
 * takes a place among the waiting downloads, and then hands a job and a work folder to
 * started_task. The order matters: a refused form uses up no place, and without a place no work
 * folder is set up. The place moves into the job, so it belongs to the task from then on and no
 * longer to the request.
 */
#include "api/links.hpp"

#include "api/link_refusal.hpp"
#include "api/started_task.hpp"
#include "ffmpeg/ffmpeg.hpp"
#include "http/form.hpp"
#include "jobs/link_jobs.hpp"
#include "url/media_link.hpp"
#include "ytdlp/format_list.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;

// The form's checks for the audio job, in order; the refusal's message, or nothing.
std::optional<std::string_view> audio_refusal(const std::string& format, const std::string& bitrate,
                                              const std::expected<MediaLink, LinkRefusal>& link) {
    // The first failed check decides the message, so a form with a bad format and a bad link hears
    // about the format. The bit rate matters for mp3 alone; with another format whatever was sent
    // passes here.
    if (!is_output_format(format)) return "Unsupported output format.";
    if (format == "mp3" && !is_mp3_bitrate(bitrate)) return "Unsupported MP3 bitrate.";
    if (!link) return link_refusal_text(link.error(), LinkWording::please_provide);
    return std::nullopt;
}

// The refusal of a link beyond the number that may wait for their download's turn.
http::Response too_many_waiting() {
    return http::error_response(
        429, "Too many downloads are waiting. Try again when some have finished.");
}

}  // namespace

asio::awaitable<http::Response> youtube_convert(SharedContext context, http::Request& request) {
    const http::FieldNames fields{"url", "format", "bitrate", "loudness"};
    const std::optional<http::FileTarget> no_file;
    auto form = co_await http::read_form(request, fields, no_file);
    if (!form) co_return std::move(form.error());
    auto link = media_link(form->text("url"));
    auto format = normalise_format(form->text("format"));
    auto bitrate = form->text("bitrate", "192");
    // The link is parsed above but judged in here, so that its refusal takes its turn after those
    // of the format and the bit rate.
    if (const auto message = audio_refusal(format, bitrate, link)) {
        co_return http::error_response(400, *message);
    }
    auto place = context->link_downloads.take_place();
    if (!place) co_return too_many_waiting();
    // audio_refusal found nothing, so `link` holds a value and may be dereferenced. The link,
    // format, bit rate and place are moved from here and must not be read afterwards.
    AudioJob job{std::move(*link), std::move(format), std::move(bitrate), form->checked("loudness"),
                 std::move(*place)};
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
    auto link = media_link(form->text("url"));
    if (!link) {
        co_return http::error_response(400, link_refusal_text(link.error(), LinkWording::invalid));
    }
    auto format_id = form->text("format_id", "best");
    // The fallback "best" goes through the same check as an id the form gave.
    if (!is_format_id(format_id)) {
        co_return http::error_response(400, "The field format_id is not a format of the list.");
    }
    auto place = context->link_downloads.take_place();
    if (!place) co_return too_many_waiting();
    VideoJob job{std::move(*link), std::move(format_id), std::move(*place)};
    WorkFolder folder{context->work_base, "ytvideo-"};
    co_return co_await started_task(context, std::move(folder), start_youtube_download_video,
                                    std::move(job));
}

}  // namespace harvelo
