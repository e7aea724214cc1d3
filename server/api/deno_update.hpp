#pragma once

#include "http/request.hpp"
#include "state/service_context.hpp"

namespace harvelo {

// POST /tools/deno/update: starts a task that downloads Deno's latest release for this machine,
// checks its SHA-256 against the published sum and that it runs, installs it atomically as the
// user's Deno and makes it the runtime yt-dlp is told to use, and answers {"taskId": ...} at
// once. A failure changes nothing. 409 while an update of Deno is running; 500 without a home
// folder to install it in or on a machine Deno publishes no build for.
boost::asio::awaitable<http::Response> update_deno(SharedContext context, http::Request& request);

}  // namespace harvelo
