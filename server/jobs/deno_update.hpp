#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "state/service_context.hpp"
#include "sys/work_folder.hpp"
#include "tools/deno_update.hpp"

namespace harvelo {

// Starts the install or update of Deno as task `task_id` in `folder`, for an update already
// marked as running in the context's tool health: it downloads the release's zip (0 to 90 %),
// checks its SHA-256 against the published sum, unpacks the program, checks that it runs,
// installs it atomically and makes it the runtime yt-dlp is told to use from the next run on.
// A failure changes nothing. The update counts as running until the job ends.
boost::asio::awaitable<void> start_deno_update(SharedContext context, std::string task_id,
                                               WorkFolder folder, DenoRelease release);

}  // namespace harvelo
