#pragma once

#include "http/request.hpp"
#include "state/service_context.hpp"

namespace harvelo {

// POST /tools/yt-dlp/update: starts a task that downloads the latest yt-dlp, checks its SHA-256
// against the published sums and that it runs, installs it atomically and makes it the yt-dlp of
// the jobs started afterwards, and answers {"taskId": ...} at once. A failure changes nothing.
// 409 while an update is running; 500 without a home folder to install it in.
boost::asio::awaitable<http::Response> update_ytdlp(SharedContext context, http::Request& request);

}  // namespace harvelo
