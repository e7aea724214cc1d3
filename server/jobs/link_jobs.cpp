#include "jobs/link_jobs.hpp"

#include <utility>

#include "ffmpeg/ffmpeg.hpp"
#include "jobs/job.hpp"
#include "jobs/progress_steps.hpp"
#include "jobs/start_job.hpp"
#include "ytdlp/failure_reason.hpp"
#include "ytdlp/ytdlp.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr std::uint8_t audio_download_scale = 70;
constexpr std::uint8_t audio_conversion_start = 72;
constexpr auto audio_download_failed =
    "Could not download audio from YouTube. The video may be unavailable or region-locked.";
constexpr auto video_download_failed = "Could not download video. Try a different resolution.";

// The file that yt-dlp downloaded: the first entry of the folder, in listing order, whose name
// begins with "input.".
std::optional<fs::path> downloaded_input(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it{folder, ec}, end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("input.")) return it->path();
    }
    return std::nullopt;
}

// The message for a failed yt-dlp run: what its last error line says, else `fallback`.
std::string download_failure(const RunEnd& end, std::string_view fallback) {
    return ytdlp_failure_reason(end.stderr_tail).value_or(std::string{fallback});
}

// Downloads the best audio of the link (0 to 70 %), converts it to the chosen format (72 to
// 100 %) and stages it as youtube-<id>.<format>.
asio::awaitable<void> run_youtube_convert(Job job, AudioJob audio) {
    if (!job.create_folder()) co_return;
    const auto tools = job.context().tools.current();
    const auto download = audio_download_command(tools, job.folder().path(), audio.link);
    // Hooks named, not temporaries: GCC 12 mishandles temporaries inside co_await expressions.
    auto download_hook = download_steps(job.task(), audio_download_scale);
    const auto downloaded =
        co_await ytdlp_run_progress(download, job.task().stop, std::move(download_hook));
    if (!downloaded.succeeded()) {
        co_return job.fail_run(download_failure(downloaded, audio_download_failed), download,
                               downloaded);
    }
    const auto input = downloaded_input(job.folder().path());
    if (!input) co_return job.fail("Download finished but no audio file found.");
    job.task().report({.phase = "convert", .progress = audio_conversion_start});
    const auto turn = co_await job.context().conversions.wait_for_turn(job.task().stop);
    if (!turn) co_return job.cancel();
    const auto output = job.folder() / ("converted." + audio.format);
    const auto conversion =
        conversion_command(tools.ffmpeg, *input, audio.format, audio.bitrate, output);
    auto conversion_hook = conversion_steps(job.task(), audio_conversion_start, 100);
    const auto converted =
        co_await ffmpeg_run_progress(conversion, job.task().stop, std::move(conversion_hook));
    if (!converted.succeeded() || !is_nonempty_file(output)) {
        co_return job.fail_run("Audio conversion failed.", conversion, converted);
    }
    job.finish(output, "youtube-" + audio.video_id + "." + audio.format,
               "Failed to stage the converted file.");
}

// Downloads the chosen stream merged into MP4 (5 to 100 %) and stages it as youtube-<id>.mp4.
asio::awaitable<void> run_youtube_download_video(Job job, VideoJob video) {
    if (!job.create_folder()) co_return;
    job.task().report({.phase = "download", .progress = 5});
    const auto output = job.folder() / ("video-" + video.video_id + ".mp4");
    const auto download =
        video_download_command(job.context().tools.current(), video.format_id, output, video.link);
    auto download_hook = download_steps(job.task(), 100);
    const auto downloaded =
        co_await ytdlp_run_progress(download, job.task().stop, std::move(download_hook));
    if (!downloaded.succeeded() || !is_nonempty_file(output)) {
        co_return job.fail_run(download_failure(downloaded, video_download_failed), download,
                               downloaded);
    }
    job.finish(output, "youtube-" + video.video_id + ".mp4", "Failed to stage the video file.");
}

}  // namespace

asio::awaitable<void> start_youtube_convert(SharedContext context, std::string task_id,
                                            WorkFolder folder, AudioJob audio) {
    return start_job(std::move(context), std::move(task_id), std::move(folder),
                     "Audio conversion failed.", run_youtube_convert, std::move(audio));
}

asio::awaitable<void> start_youtube_download_video(SharedContext context, std::string task_id,
                                                   WorkFolder folder, VideoJob video) {
    return start_job(std::move(context), std::move(task_id), std::move(folder),
                     video_download_failed, run_youtube_download_video, std::move(video));
}

}  // namespace harvelo
