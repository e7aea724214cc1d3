/*
 * Serves the settings as JSON: reading them, changing them and listing the browsers found. A
 * change passes through three checks, on reading the body, its content type and its syntax, before
 * the settings store sees it. The store's work on changes and on the browser search goes through
 * run_blocking, which the handlers await before they answer. A change that is accepted is also
 * passed on to the link downloads.
 */
#include "api/settings.hpp"

#include <nlohmann/json.hpp>

#include "api/request_body.hpp"
#include "lifecycle/blocking_work.hpp"
#include "settings/browsers.hpp"

namespace harvelo {
namespace {

using http::bhttp::status;
using nlohmann::json;

// Settings are a few short values.
constexpr std::size_t max_settings_request_bytes = 64 * 1024;

json browsers_json(const std::vector<FoundBrowser>& browsers) {
    auto list = json::array();
    for (const auto& found : browsers) {
        auto profiles = json::array();
        for (const auto& profile : found.profiles) {
            profiles.push_back({{"name", profile.name}, {"choice", profile.choice}});
        }
        list.push_back({{"browser", found.browser},
                        {"label", found.label},
                        {"profiles", std::move(profiles)}});
    }
    return {{"browsers", std::move(list)}};
}

}  // namespace

boost::asio::awaitable<http::Response> get_settings(SharedContext context, http::Request&) {
    co_return http::json_response(status::ok, settings_json(context->settings.current()));
}

boost::asio::awaitable<http::Response> put_settings(SharedContext context, http::Request& request) {
    auto body = co_await read_small_body(request.body, max_settings_request_bytes);
    if (!body) co_return std::move(body.error());
    if (!is_json_content_type(request.header[http::bhttp::field::content_type])) {
        co_return http::text_response(status::unsupported_media_type,
                                      "Expected a request with Content-Type: application/json");
    }
    // With exceptions turned off, a syntax error gives a discarded value instead of a throw. Valid
    // JSON that is not an object, such as [1], passes here and reaches change.
    auto changes = json::parse(*body, nullptr, false);
    if (changes.is_discarded()) co_return http::error_response(400, "The body is not valid JSON.");
    // The references stay good because this coroutine's frame, which holds both, lives on while it
    // is suspended here.
    auto changed =
        co_await run_blocking([&context, &changes] { return context->settings.change(changes); });
    if (!changed) {
        auto answer = json{{"detail", changed.error().message}, {"key", changed.error().key}};
        co_return http::json_response(status::bad_request, answer);
    }
    // Taken from the settings as they are after the change, since the request may not have named
    // this one. A refused change has returned before this and leaves the turns alone.
    context->link_downloads.set_turns(changed->parallel_downloads);
    co_return http::json_response(status::ok, settings_json(*changed));
}

boost::asio::awaitable<http::Response> list_browsers(SharedContext context, http::Request&) {
    auto found = co_await run_blocking([&context] { return context->settings.browsers(); });
    co_return http::json_response(status::ok, browsers_json(found));
}

}  // namespace harvelo
