#pragma once

#include "http/request.hpp"
#include "state/service_context.hpp"

namespace harvelo {

// GET /probe?path=PATH: what the audio of one of the user's own files is, read by ffmpeg where it
// lies, so that the page can tell when a bit rate is above the source's:
// {"codec": ffmpeg's name or null, "bitrate": kbit/s or null}. The path is checked as POST /convert
// checks it.
boost::asio::awaitable<http::Response> probe_local_file(SharedContext context,
                                                        http::Request& request);

}  // namespace harvelo
