#pragma once

#include "http/request.hpp"
#include "state/service_context.hpp"

namespace harvelo {

// POST /convert: checks the multipart form ("file", "format", "bitrate"), registers a task,
// starts the conversion in the background and answers {"taskId": ...} at once. The file part is
// streamed to the job's private work folder while the request arrives.
boost::asio::awaitable<http::Response> convert(SharedContext context, http::Request& request);

}  // namespace harvelo
