#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string_view>

#include "ffmpeg/ffmpeg.hpp"
#include "jobs/job.hpp"

namespace harvelo {

// Where the measurement of the loudness ends in a conversion's share `lo`..`hi` of a task's
// progress: it fills the first half, the conversion the second.
constexpr std::uint8_t loudness_measured_at(std::uint8_t lo, std::uint8_t hi) {
    return static_cast<std::uint8_t>((lo + hi) / 2);
}

// Readies `spec` to even out the loudness of its input: measures the input (the first of two
// passes, inside the job's conversion turn) with progress from `lo` to `hi` on the job's task,
// then gives `spec` the second pass's filter (none for a silent source) and has its audio encoded,
// never copied. False, with the job ended, when the measurement failed (with `failure`, the run
// logged) or the job was asked to stop.
boost::asio::awaitable<bool> even_out_loudness(Job& job, ConversionSpec& spec, std::uint8_t lo,
                                               std::uint8_t hi, std::string_view failure);

}  // namespace harvelo
