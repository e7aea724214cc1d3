#pragma once

#include <boost/asio/awaitable.hpp>

#include "http/request.hpp"
#include "http/response.hpp"
#include "state/service_context.hpp"

namespace harvelo {

// GET /settings: every setting, {"cookiesFromBrowser":..., "cookiesFile":..., ...}.
boost::asio::awaitable<http::Response> get_settings(SharedContext context, http::Request& request);

// PUT /settings: a JSON object of the settings to change; answers every setting as they now
// are, or 400 {"detail": ..., "key": ...} naming the first key refused, with nothing changed.
boost::asio::awaitable<http::Response> put_settings(SharedContext context, http::Request& request);

// GET /settings/browsers: {"browsers":[{"browser","label","profiles":[{"name","choice"}]}]},
// the browsers on this computer whose sign-in yt-dlp can use.
boost::asio::awaitable<http::Response> list_browsers(SharedContext context, http::Request& request);

}  // namespace harvelo
