#include "jobs/file_convert.hpp"

#include <utility>

#include "downloads/file_name.hpp"
#include "ffmpeg/ffmpeg.hpp"
#include "jobs/job.hpp"
#include "jobs/loudness_pass.hpp"
#include "jobs/music_tags.hpp"
#include "jobs/progress_steps.hpp"
#include "jobs/start_job.hpp"

namespace harvelo {
namespace {

constexpr auto conversion_failed =
    "Conversion failed. Please upload a supported audio or video file containing an audio track.";

// The conversion of the file, with its own tags and cover: for OGG, which holds a cover only as
// a Vorbis comment, the cover is taken out of the source first. The source's audio goes across
// unchanged where it already is what the format holds, unless its loudness is to be evened out.
boost::asio::awaitable<ConversionSpec> file_conversion(Job& job, const FileConversion& file) {
    const auto ffmpeg = job.context().tools.current().ffmpeg;
    const auto& folder = job.folder().path();
    auto spec = plain_conversion(file.input, file.format, file.bitrate,
                                 folder / ("converted." + file.format));
    if (file.format == "ogg") {
        const auto block =
            co_await attached_cover_block(ffmpeg, file.input, folder, job.task().stop);
        if (block) {
            MediaTags cover;
            cover.picture_block = *block;
            spec.tags = write_tags_file(folder, cover);
        }
    }
    if (file.even_loudness) co_return spec;
    const auto source =
        co_await local_source_audio(ffmpeg, file.input, file.format, job.task().stop);
    spec.copy_audio = source && audio_copy_fits(*source, file.format, file.bitrate);
    co_return spec;
}

// The name the result is staged and offered under: the source's stem with the format's
// extension, made safe, else converted.<format>.
std::string staged_name(const FileConversion& file) {
    return safe_file_name(name_stem(file.source_name), file.format)
        .value_or("converted." + file.format);
}

// Converts the file and stages the result.
boost::asio::awaitable<void> run_file_convert(Job job, FileConversion file) {
    if (file.folder_error) {
        co_return job.fail("Failed to create temp dir.", *file.folder_error);
    }
    if (file.write_error) {
        co_return job.fail("Failed to write upload.", *file.write_error);
    }
    job.task().report({.phase = "convert", .progress = 5});
    // A waiting conversion holds only its place: its folder (for a file converted in place) and
    // the children that read what the source holds come with its turn, so that thousands waiting
    // hold no descriptor, folder or process.
    const auto turn =
        co_await job.context().conversions.wait_for_turn(std::move(file.place), job.task().stop);
    if (!turn) co_return job.cancel();
    if (file.in_place && !job.create_folder()) co_return;
    auto spec = co_await file_conversion(job, file);
    std::uint8_t start = 5;
    if (file.even_loudness) {
        start = loudness_measured_at(5, 100);
        if (!co_await even_out_loudness(job, spec, 5, start, conversion_failed)) co_return;
    }
    auto command = conversion_command(job.context().tools.current().ffmpeg, spec);
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto hook = conversion_steps(job.task(), start, 100);
    const auto converted = co_await ffmpeg_run_progress(command, job.task().stop, std::move(hook));
    if (!converted.succeeded() || !is_nonempty_file(spec.output)) {
        co_return job.fail_run(conversion_failed, command, converted);
    }
    job.finish(spec.output, staged_name(file), "Failed to stage the converted file.",
               FileOrigin{file.source_name, std::string{name_stem(file.source_name)}, file.format,
                          std::nullopt});
}

}  // namespace

boost::asio::awaitable<void> start_file_convert(SharedContext context, std::string task_id,
                                                WorkFolder folder, FileConversion conversion) {
    return start_job(std::move(context), std::move(task_id), std::move(folder), conversion_failed,
                     run_file_convert, std::move(conversion));
}

}  // namespace harvelo
