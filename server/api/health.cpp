/*
 * Answers a fixed JSON body without looking at the request.
 */
#include "api/health.hpp"

namespace harvelo {

boost::asio::awaitable<http::Response> health(http::Request&) {
    co_return http::text_response(http::bhttp::status::ok, R"({"status":"ok"})");
}

}  // namespace harvelo
