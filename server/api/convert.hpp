#pragma once

#include "http/request.hpp"
#include "state/service_context.hpp"

namespace harvelo {

// POST /convert: checks the multipart form ("format", "bitrate", and the input: a "file" part,
// or a text field "path" naming a regular file the user can read), registers a task, starts the
// conversion in the background and answers {"taskId": ...} at once. A file part is streamed to
// the job's private work folder while the request arrives; a file named by its path is read
// where it lies, so that the window converts a file on disk without copying it. Like every
// route that works, it is served only to a request that shows the service's access token.
boost::asio::awaitable<http::Response> convert(SharedContext context, http::Request& request);

}  // namespace harvelo
