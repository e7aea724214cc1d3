#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <stop_token>
#include <string_view>

#include "process/command.hpp"
#include "process/pipes.hpp"
#include "process/run_end.hpp"

namespace harvelo {

// What a runner does with a line of its child's output: true when the line was one it reads (a
// progress line); the other lines of standard error are kept as the run's tail.
using LineUse = std::function<bool(std::string_view line, Stream from)>;

// Runs `command` to its end on a strand of its own, handing each line of its output to `use`,
// then waits for the exit. A child seen to have exited during a quiet period ends the run at once,
// even while something it left behind still holds its output open. A stop through `stop` kills
// the child with its whole process group; a stop asked before the start starts nothing.
// `invalid_utf8` says what becomes of an output line that is not valid UTF-8.
boost::asio::awaitable<RunEnd> run_following(Command command, std::stop_token stop, LineUse use,
                                             InvalidUtf8 invalid_utf8 = InvalidUtf8::ends_stream);

}  // namespace harvelo
