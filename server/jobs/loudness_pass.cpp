/*
 * Measures an input's loudness and writes the outcome into the caller's conversion spec, so it
 * must run before the conversion's command is built from that spec.
 */
#include "jobs/loudness_pass.hpp"

#include <utility>

#include "ffmpeg/loudness.hpp"
#include "jobs/progress_steps.hpp"

namespace harvelo {

boost::asio::awaitable<bool> even_out_loudness(Job& job, ConversionSpec& spec, std::uint8_t lo,
                                               std::uint8_t hi, std::string_view failure) {
    auto command = loudness_measure_command(job.context().tools.current().ffmpeg, spec.input);
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto hook = conversion_steps(job.task(), lo, hi);
    const auto reading = co_await measure_loudness(command, job.task().stop, std::move(hook));
    // A stopped job comes here even with a good reading; fail_run then ends it cancelled.
    if (!reading.end.succeeded() || !reading.measurement || job.stopped()) {
        job.fail_run(failure, command, reading.end);
        co_return false;
    }
    job.task().report({.phase = "convert", .progress = hi});
    // A filter needs decoded samples, which a stream copy never yields.
    spec.copy_audio = false;
    spec.audio_filter = loudness_filter(*reading.measurement, reading.sample_rate).value_or("");
    co_return true;
}

}  // namespace harvelo
