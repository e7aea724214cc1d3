#pragma once

#include "http/request.hpp"

namespace harvelo {

// GET /health: 200 {"status":"ok"}, whatever the state of tasks and tools.
boost::asio::awaitable<http::Response> health(http::Request& request);

}  // namespace harvelo
