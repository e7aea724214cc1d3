#pragma once

#include "http/request.hpp"
#include "state/service_context.hpp"

namespace harvelo {

// GET /tools: what the probes found of ffmpeg, yt-dlp and the JavaScript runtimes so far, with
// their verdicts. Never waits for a probe.
boost::asio::awaitable<http::Response> tools_status(SharedContext context, http::Request& request);

}  // namespace harvelo
