#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "process/command.hpp"

namespace harvelo {

// What a child wrote, decoded as UTF-8 (invalid sequences become U+FFFD), and how it ended.
struct CapturedOutput {
    std::string stdout_text;  // empty when standard output went to a file
    std::string stderr_text;  // its last `stderr_tail_bytes` at most
    std::int32_t code = 0;    // the exit code, -1 when a signal ended the child
};

// The bounds of one run. Past the time limit, or once standard output has grown past its cap,
// the child is killed with its whole process group and the run fails. Of standard error only the
// end is kept (a tool says what went wrong last), from a whole character on.
struct CaptureLimits {
    std::uint64_t seconds = 0;
    std::uint64_t stdout_bytes = 0;
    std::size_t stderr_tail_bytes = 16 * 1024;
};

// The error of a run whose standard output grew past its cap.
inline constexpr std::string_view output_too_large = "output too large";

// Runs `command` to its end, both output streams drained concurrently, standard output kept in
// memory. A stop requested through `stop` kills the child with its group. Errors: "failed to
// spawn: <system text> (os error N)", "process timed out", `output_too_large`, `stopped_run`,
// "failed to wait: ...".
[[nodiscard]] boost::asio::awaitable<std::expected<CapturedOutput, std::string>> run_capture(
    Command command, CaptureLimits limits, std::stop_token stop = {});

// The same, with standard output written to `stdout_file` (a descriptor open for writing, owned
// by the caller, which outlives the run) instead of kept; a failed write ends the run with
// "failed to write output: <system text>".
[[nodiscard]] boost::asio::awaitable<std::expected<CapturedOutput, std::string>> run_capture(
    Command command, CaptureLimits limits, int stdout_file, std::stop_token stop = {});

}  // namespace harvelo
