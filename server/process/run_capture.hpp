#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <string>

#include "command.hpp"

namespace harvelo {

// What a child wrote, decoded as UTF-8 (invalid sequences become U+FFFD), and how it ended.
struct CapturedOutput {
    std::string stdout_text;
    std::string stderr_text;
    std::int32_t code = 0;  // the exit code, -1 when a signal ended the child
};

// Runs `command` to its end, both output streams drained concurrently, standard input
// inherited. Errors: "failed to spawn: <system text> (os error N)", "process timed out" (the
// child is left running and reaped in the background when it ends), "failed to wait: ...".
boost::asio::awaitable<std::expected<CapturedOutput, std::string>> run_capture(
    Command command, std::uint64_t timeout_seconds);

}  // namespace harvelo
