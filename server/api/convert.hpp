#pragma once

#include "http/request.hpp"
#include "state/service_context.hpp"

namespace harvelo {

// POST /convert: checks the multipart form ("format", "bitrate", and the input: a "file" part,
// or a text field "path" naming a regular file the user can read), registers a task, starts the
// conversion in the background and answers {"taskId": ...} at once. A file part is streamed to
// the job's private work folder while the request arrives; a file named by its path is read
// where it lies, so that the window converts a file on disk without copying it. An upload that
// would leave less than a margin free on the work folder's file system (256 MiB, an eighth of a
// file system under 2 GiB) is refused with 413: by its Content-Length before any of it is read,
// a chunked one once it grows past that. Like every
// route that works, it is served only to a request that shows the service's access token.
boost::asio::awaitable<http::Response> convert(SharedContext context, http::Request& request);

}  // namespace harvelo
