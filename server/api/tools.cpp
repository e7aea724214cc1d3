/*
 * Answers with the findings held at this moment, together with today's date in UTC, cut to whole
 * days.
 */
#include "api/tools.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

namespace harvelo {

boost::asio::awaitable<http::Response> tools_status(SharedContext context, http::Request&) {
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    co_return http::json_response(http::bhttp::status::ok,
                                  tools_json(context->health.findings(), today));
}

}  // namespace harvelo
