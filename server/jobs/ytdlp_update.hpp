#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "state/service_context.hpp"
#include "sys/work_folder.hpp"
#include "tools/ytdlp_update.hpp"

namespace harvelo {

// Starts the update of yt-dlp as task `task_id` in `folder`, for an update already marked as
// running in the context's tool health: it downloads the release (0 to 90 %), checks its SHA-256
// against the published sums and that it runs, installs it atomically and makes it the yt-dlp of
// the jobs started afterwards. A failure changes nothing. The update counts as running until the
// job ends.
boost::asio::awaitable<void> start_ytdlp_update(SharedContext context, std::string task_id,
                                                WorkFolder folder, YtdlpRelease release);

}  // namespace harvelo
