/*
 * Answers two form requests that fetch a YouTube video's audio or the video itself as background
 * tasks. Each handler reads the form, refuses bad input, makes a task id and builds the job's
 * coroutine, which `started` spawns before it answers with the id as JSON. Each job works in a
 * folder of its own, runs yt-dlp and, for audio, ffmpeg, and ends through `fail_job` or
 * `finish_job`; the task registry carries its progress.
 */
#include <nlohmann/json.hpp>

#include "../ffmpeg/conversion_queue.hpp"
#include "../ffmpeg/ffmpeg.hpp"
#include "../http/form.hpp"
#include "../job_steps.hpp"
#include "../jobs.hpp"
#include "../ytdlp/ytdlp.hpp"
#include "link_routes.hpp"
#include "url/video_id.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The download's share ends at 70 and the conversion's begins at 72, so the task visibly moves on
// between the two steps, even while the conversion still waits for its turn.
constexpr std::uint8_t audio_download_scale = 70;
constexpr std::uint8_t audio_conversion_start = 72;
constexpr auto audio_download_failed =
    "Could not download audio from YouTube. The video may be unavailable or region-locked.";
// Serves both as the job's own failure message and as the one given to `spawn_job`.
constexpr auto video_download_failed = "Could not download video. Try a different resolution.";

// `link` is the canonical address of the video, never the text the client sent.
struct AudioJob {
    std::string link;
    std::string video_id;
    std::string format;
    std::string bitrate;
};

// As in `AudioJob`, link and id come from the same parsed address; `format_id` comes from the
// form, with "best" as its default.
struct VideoJob {
    std::string link;
    std::string video_id;
    std::string format_id;
};

// The file that yt-dlp downloaded: the first entry of the folder, in listing order, whose name
// begins with "input.".
std::optional<fs::path> downloaded_input(const fs::path& folder) {
    // An error while opening or listing the folder ends the loop like an empty folder, so the
    // caller sees both as a missing file. Only the beginning of the name is compared, since the
    // extension is not known here: "input.webm" and "input.m4a" both match.
    std::error_code ec;
    for (fs::directory_iterator it{folder, ec}, end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("input.")) return it->path();
    }
    return std::nullopt;
}

// Downloads the best audio of the link (0 to 70 %), converts it to the chosen format (72 to
// 100 %) and stages it as youtube-<id>.<format>. An abort stops the download, not the
// conversion.
asio::awaitable<void> run_youtube_convert(SharedContext context, std::string task_id,
                                          AudioJob job) {
    // The reference stays valid because the coroutine keeps its own `context` for as long as it
    // runs.
    TaskRegistry& tasks = context->tasks;
    // Taken once, so that the download and the conversion work with the same set of tools even if
    // the current one is replaced in between.
    const auto tools = context->tools.current();
    WorkFolder folder{"ytaudio-"};
    if (auto created = folder.create(); !created) {
        co_return fail_job(tasks, task_id, folder, "Failed to create temp dir.", created.error());
    }
    const auto downloaded =
        co_await ytdlp_run_progress(audio_download_command(tools, folder.path(), job.link), tasks,
                                    task_id, audio_download_scale);
    // No result at all and a result other than 0 both count as a failed download.
    if (!downloaded || *downloaded != 0) {
        co_return fail_job(tasks, task_id, folder, audio_download_failed);
    }
    const auto input = downloaded_input(folder.path());
    if (!input) {
        co_return fail_job(tasks, task_id, folder, "Download finished but no audio file found.");
    }
    tasks.set_progress(task_id, audio_conversion_start);
    // Asked for only after the download, so that a slow network does not keep other conversions
    // waiting. The turn is held until the coroutine ends, staging included.
    const auto turn = co_await conversion_queue().wait_for_turn();
    const auto duration = co_await get_duration(tools.ffmpeg, *input);
    const auto output = folder / ("converted." + job.format);
    const auto converted = co_await ffmpeg_run_progress(
        conversion_command(tools.ffmpeg, *input, job.format, job.bitrate, output), tasks, task_id,
        duration, audio_conversion_start, 100);
    // The output is checked as well as the result: a run that returns 0 but leaves an empty file
    // must not be staged.
    if (!converted || *converted != 0 || !is_nonempty_file(output)) {
        co_return fail_job(tasks, task_id, folder, "Audio conversion failed.");
    }
    // The file is called converted.<format> in the work folder and gets its public name only here:
    // for id "abc" and format "mp3", converted.mp3 is staged as youtube-abc.mp3.
    finish_job(*context, task_id, folder, output, "youtube-" + job.video_id + "." + job.format,
               "Failed to stage the converted file.");
}

// Downloads the chosen stream merged into MP4 (5 to 100 %) and stages it as youtube-<id>.mp4.
asio::awaitable<void> run_youtube_download_video(SharedContext context, std::string task_id,
                                                 VideoJob job) {
    TaskRegistry& tasks = context->tasks;
    WorkFolder folder{"ytvideo-"};
    if (auto created = folder.create(); !created) {
        co_return fail_job(tasks, task_id, folder, "Failed to create temp dir.", created.error());
    }
    tasks.set_progress(task_id, 5);
    // The whole output path is chosen beforehand, so unlike the audio job this one need not search
    // the folder for what yt-dlp wrote.
    const auto output = folder / ("video-" + job.video_id + ".mp4");
    const auto downloaded = co_await ytdlp_run_progress(
        video_download_command(context->tools.current(), job.format_id, output, job.link), tasks,
        task_id, 100);
    if (!downloaded || *downloaded != 0 || !is_nonempty_file(output)) {
        co_return fail_job(tasks, task_id, folder, video_download_failed);
    }
    finish_job(*context, task_id, folder, output, "youtube-" + job.video_id + ".mp4",
               "Failed to stage the video file.");
}

// The form's checks for the audio job, in order; the refusal's message, or nothing.
std::optional<std::string_view> audio_refusal(const AudioJob& job) {
    if (!is_output_format(job.format)) return "Unsupported output format.";
    // The bit rate is checked for MP3 alone; a request for another format is not refused because
    // of it.
    if (job.format == "mp3" && !is_mp3_bitrate(job.bitrate)) return "Unsupported MP3 bitrate.";
    // An empty id stands for an address that `video_link` did not accept. It is checked last, so a
    // request with both a bad format and a bad address is told of the format.
    if (job.video_id.empty()) return "Please provide a valid YouTube video URL.";
    return std::nullopt;
}

asio::awaitable<http::Response> started(TaskRegistry& tasks, std::string task_id,
                                        asio::awaitable<void> job, std::string_view failure) {
    // `task_id` is still needed for this call and is moved away only into the answer, once the job
    // has been spawned.
    co_await spawn_job(std::move(job), tasks, task_id, failure);
    co_return http::json_response(http::bhttp::status::ok, {{"taskId", std::move(task_id)}});
}

}  // namespace

asio::awaitable<http::Response> youtube_convert(SharedContext context, http::Request& request) {
    const http::FieldNames fields{"url", "format", "bitrate"};
    const std::optional<http::FileTarget> no_file;
    auto form = co_await http::read_form(request, fields, no_file);
    if (!form) co_return std::move(form.error());
    // A rejected address becomes an empty link instead of an immediate refusal, which leaves the
    // order of the messages to `audio_refusal`.
    auto link = video_link(form->text("url")).value_or(VideoLink{});
    AudioJob job{std::move(link.url), std::move(link.id), normalise_format(form->text("format")),
                 form->text("bitrate", "192")};
    if (const auto message = audio_refusal(job)) co_return http::error_response(400, *message);
    auto task_id = context->tasks.new_task();
    // This call only creates the coroutine; its body does not run until `started` spawns it. The
    // id is copied here because the next statement moves it.
    auto work = run_youtube_convert(context, task_id, std::move(job));
    co_return co_await started(context->tasks, std::move(task_id), std::move(work),
                               "Audio conversion failed.");
}

asio::awaitable<http::Response> youtube_download_video(SharedContext context,
                                                       http::Request& request) {
    const http::FieldNames fields{"url", "format_id"};
    const std::optional<http::FileTarget> no_file;
    auto form = co_await http::read_form(request, fields, no_file);
    if (!form) co_return std::move(form.error());
    auto link = video_link(form->text("url"));
    // The address is the only field checked here, so it is refused at once, before a task exists
    // that nobody would end.
    if (!link) co_return http::error_response(400, "Invalid YouTube URL.");
    VideoJob job{std::move(link->url), std::move(link->id), form->text("format_id", "best")};
    auto task_id = context->tasks.new_task();
    auto work = run_youtube_download_video(context, task_id, std::move(job));
    co_return co_await started(context->tasks, std::move(task_id), std::move(work),
                               video_download_failed);
}

}  // namespace harvelo
