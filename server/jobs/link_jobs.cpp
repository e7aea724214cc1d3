#include "jobs/link_jobs.hpp"

#include <utility>

#include "downloads/file_name.hpp"
#include "ffmpeg/ffmpeg.hpp"
#include "jobs/job.hpp"
#include "jobs/loudness_pass.hpp"
#include "jobs/music_tags.hpp"
#include "jobs/progress_steps.hpp"
#include "jobs/start_job.hpp"
#include "state/ytdlp_options.hpp"
#include "ytdlp/failure_reason.hpp"
#include "ytdlp/link_metadata.hpp"
#include "ytdlp/ytdlp.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr std::uint8_t audio_download_scale = 70;
constexpr std::uint8_t audio_conversion_start = 72;
constexpr auto audio_download_failed =
    "Could not download audio from YouTube. The video may be unavailable or region-locked.";
constexpr auto site_audio_download_failed =
    "Could not download audio from the video link. The video may be unavailable or "
    "region-locked.";
constexpr auto audio_conversion_failed = "Audio conversion failed.";
constexpr auto video_download_failed = "Could not download video. Try a different resolution.";

// The file that yt-dlp downloaded: the first entry of the folder, in listing order, whose name
// begins with "input.".
std::optional<fs::path> downloaded_input(const fs::path& folder) {
    return file_with_stem(folder, "input");
}

// The message for a failed yt-dlp run: what its last error line says, else `fallback`.
std::string download_failure(const RunEnd& end, const MediaLink& link, std::string_view fallback) {
    return ytdlp_failure_reason(end.stderr_tail, site_of(link)).value_or(std::string{fallback});
}

// What yt-dlp wrote of the video beside its download; empty when it wrote nothing readable, or
// far more than a video's metadata.
LinkMetadata downloaded_metadata(const fs::path& folder) {
    return read_link_metadata(folder / downloaded_metadata_file).value_or(LinkMetadata{});
}

// The name a link's file is offered under: the video's title made a safe file name; without one,
// youtube-<id>.<extension> for a YouTube video, <site>-<yt-dlp's id>.<extension> made safe for
// another site, else download.<extension>.
std::string offered_name(const LinkMetadata& metadata, const MediaLink& link,
                         const std::string& extension) {
    if (auto titled = safe_file_name(metadata.title, extension)) return std::move(*titled);
    if (link.is_youtube()) return "youtube-" + link.youtube_id + "." + extension;
    const auto by_id = metadata.id.empty()
                           ? std::nullopt
                           : safe_file_name(link.site + "-" + metadata.id, extension);
    return by_id.value_or("download." + extension);
}

// What a link's file was made from: the link, the video's title (else the name it is offered
// under, without the extension), the format and the length.
FileOrigin link_origin(const LinkMetadata& metadata, const MediaLink& link,
                       const std::string& offered, std::string format) {
    auto title = metadata.title.empty() ? std::string{name_stem(offered)} : metadata.title;
    return FileOrigin{link.url, std::move(title), std::move(format), metadata.duration};
}

// The conversion of the download: its tags from the video's metadata, the thumbnail as its
// cover (inside a Vorbis comment for OGG), and a copy of the stream where it already is what the
// format holds.
asio::awaitable<ConversionSpec> link_conversion(Job& job, const AudioJob& audio,
                                                const LinkMetadata& metadata, fs::path input) {
    const auto& folder = job.folder().path();
    auto thumbnail = file_with_stem(folder, downloaded_cover_stem);
    // A thumbnail whose size cannot be read, or that is larger than any cover, is not decoded.
    if (thumbnail && !fits_as_cover(*thumbnail)) thumbnail.reset();
    MediaTags tags;
    tags.title = metadata.title;
    tags.artist = metadata.artist;
    tags.album = metadata.album;
    tags.date = metadata.date;
    tags.comment = audio.link.url;
    const auto ffmpeg = job.context().tools.current().ffmpeg;
    if (thumbnail && audio.format == "ogg") {
        const auto block = co_await square_cover_block(ffmpeg, *thumbnail, folder, job.task().stop);
        tags.picture_block = block.value_or("");
    }
    auto spec = plain_conversion(std::move(input), audio.format, audio.bitrate,
                                 folder / ("converted." + audio.format));
    spec.tags = write_tags_file(folder, tags);
    spec.cover = thumbnail;
    spec.copy_audio =
        metadata.audio && audio_copy_fits(*metadata.audio, audio.format, audio.bitrate);
    co_return spec;
}

// A conversion's command and how it ended.
struct ConversionRun {
    Command command;
    RunEnd end;
};

// Runs the conversion, its progress from `start` to 100 %; a cover ffmpeg cannot read costs only
// the cover: the conversion runs again without it.
asio::awaitable<ConversionRun> convert_with_cover_or_without(Job& job, ConversionSpec spec,
                                                             std::uint8_t start) {
    const auto ffmpeg = job.context().tools.current().ffmpeg;
    for (;;) {
        auto command = conversion_command(ffmpeg, spec);
        // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
        auto hook = conversion_steps(job.task(), start, 100);
        auto end = co_await ffmpeg_run_progress(command, job.task().stop, std::move(hook));
        const bool took_cover = spec.cover && holds_picture_stream(spec.format);
        if (end.succeeded() || !took_cover || job.stopped()) {
            co_return ConversionRun{std::move(command), std::move(end)};
        }
        spec.cover.reset();
    }
}

// Waits, in phase "waiting", for one of the downloads that may run at once, holding `place`
// meanwhile and nothing else: the work folder is made only once the turn has come. Nothing, with
// the job ended, when it was stopped first or its folder could not be made.
asio::awaitable<std::optional<TurnQueue::Turn>> download_turn(Job& job, TurnQueue::Place place) {
    job.task().report({.phase = "waiting"});
    auto turn =
        co_await job.context().link_downloads.wait_for_turn(std::move(place), job.task().stop);
    if (!turn) {
        job.cancel();
        co_return std::nullopt;
    }
    if (!job.create_folder()) co_return std::nullopt;
    co_return turn;
}

// Runs yt-dlp's download `command` in its turn, the task in phase "download" at `started`, its
// progress lines reported by `hook`; the turn is given back as the download ends.
asio::awaitable<RunEnd> download_in_turn(Job& job, TurnQueue::Turn turn, const Command& command,
                                         std::uint8_t started, DownloadProgressHook hook) {
    const auto held_turn = std::move(turn);
    job.task().report({.phase = "download", .progress = started});
    co_return co_await ytdlp_run_progress(command, job.task().stop, std::move(hook));
}

// Downloads the best audio of the link with its thumbnail and metadata (0 to 70 %), converts it
// to the chosen format (72 to 100 %) and stages it under the title.
asio::awaitable<void> run_youtube_convert(Job job, AudioJob audio) {
    auto turn = co_await download_turn(job, std::move(audio.place));
    if (!turn) co_return;
    const auto tools = job.context().tools.current();
    const auto download = audio_download_command(tools, job.folder().path(), audio.format,
                                                 ytdlp_options(job.context()), audio.link.url);
    // Hooks named, not temporaries: GCC 12 mishandles temporaries inside co_await expressions.
    auto download_hook = download_steps(job.task(), audio_download_scale);
    const auto downloaded =
        co_await download_in_turn(job, std::move(*turn), download, 0, std::move(download_hook));
    if (!downloaded.succeeded()) {
        const auto fallback =
            audio.link.is_youtube() ? audio_download_failed : site_audio_download_failed;
        co_return job.fail_run(download_failure(downloaded, audio.link, fallback), download,
                               downloaded);
    }
    auto input = downloaded_input(job.folder().path());
    if (!input) co_return job.fail("Download finished but no audio file found.");
    job.task().report({.phase = "convert", .progress = audio_conversion_start});
    const auto conversion_turn = co_await job.context().conversions.wait_for_turn(job.task().stop);
    if (!conversion_turn) co_return job.cancel();
    const auto metadata = downloaded_metadata(job.folder().path());
    auto spec = co_await link_conversion(job, audio, metadata, std::move(*input));
    auto start = audio_conversion_start;
    if (audio.even_loudness) {
        start = loudness_measured_at(audio_conversion_start, 100);
        if (!co_await even_out_loudness(job, spec, audio_conversion_start, start,
                                        audio_conversion_failed)) {
            co_return;
        }
    }
    const auto output = spec.output;
    const auto converted = co_await convert_with_cover_or_without(job, std::move(spec), start);
    if (!converted.end.succeeded() || !is_nonempty_file(output)) {
        co_return job.fail_run(audio_conversion_failed, converted.command, converted.end);
    }
    auto name = offered_name(metadata, audio.link, audio.format);
    auto origin = link_origin(metadata, audio.link, name, audio.format);
    job.finish(output, name, "Failed to stage the converted file.", std::move(origin));
}

// Downloads the chosen stream merged into MP4 (5 to 100 %) and stages it under the title.
asio::awaitable<void> run_youtube_download_video(Job job, VideoJob video) {
    auto turn = co_await download_turn(job, std::move(video.place));
    if (!turn) co_return;
    const auto file_name =
        video.link.is_youtube() ? "video-" + video.link.youtube_id + ".mp4" : "video.mp4";
    const auto output = job.folder() / file_name;
    const auto download =
        video_download_command(job.context().tools.current(), video.format_id, job.folder().path(),
                               file_name, ytdlp_options(job.context()), video.link.url);
    auto download_hook = download_steps(job.task(), 100);
    const auto downloaded =
        co_await download_in_turn(job, std::move(*turn), download, 5, std::move(download_hook));
    if (!downloaded.succeeded() || !is_nonempty_file(output)) {
        co_return job.fail_run(download_failure(downloaded, video.link, video_download_failed),
                               download, downloaded);
    }
    const auto metadata = downloaded_metadata(job.folder().path());
    auto name = offered_name(metadata, video.link, "mp4");
    auto origin = link_origin(metadata, video.link, name, "mp4");
    job.finish(output, name, "Failed to stage the video file.", std::move(origin));
}

}  // namespace

asio::awaitable<void> start_youtube_convert(SharedContext context, std::string task_id,
                                            WorkFolder folder, AudioJob audio) {
    return start_job(std::move(context), std::move(task_id), std::move(folder),
                     audio_conversion_failed, run_youtube_convert, std::move(audio));
}

asio::awaitable<void> start_youtube_download_video(SharedContext context, std::string task_id,
                                                   WorkFolder folder, VideoJob video) {
    return start_job(std::move(context), std::move(task_id), std::move(folder),
                     video_download_failed, run_youtube_download_video, std::move(video));
}

}  // namespace harvelo
