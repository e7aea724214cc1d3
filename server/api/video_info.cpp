#include "ytdlp/video_info.hpp"

#include <nlohmann/json.hpp>

#include "api/links.hpp"
#include "api/url_query.hpp"
#include "state/ytdlp_options.hpp"
#include "url/video_id.hpp"
#include "ytdlp/format_list.hpp"
#include "ytdlp/metadata_dump.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
constexpr auto parse_failed = "Failed to parse video info.";
constexpr auto too_large =
    "The video's information from YouTube is larger than 32 MiB, so it was not read.";

// The answer to a failed dump: for a failed yt-dlp what its last error line says, else
// `not_run`, the route's own message.
http::Response dump_failure(const DumpError& error, const char* not_run) {
    switch (error.failure) {
        case DumpFailure::too_large:
            return http::error_response(400, too_large);
        case DumpFailure::not_json:
            return http::error_response(500, parse_failed);
        default:
            return http::error_response(400, error.reason.value_or(not_run));
    }
}

std::string title_of(const nlohmann::json& dump) {
    if (!dump.is_object()) return {};
    const auto title = dump.find("title");
    return title != dump.end() && title->is_string() ? title->get<std::string>() : std::string{};
}

}  // namespace

asio::awaitable<http::Response> youtube_info(SharedContext context, http::Request& request) {
    auto text = url_query(request.query);
    if (!text) co_return std::move(text.error());
    auto link = video_link(*text);
    if (!link) co_return http::error_response(400, "Please provide a valid YouTube video URL.");
    const auto dump = co_await context->metadata.dump(context->tools.current().ytdlp,
                                                      ytdlp_options(*context), link->url);
    if (!dump) {
        co_return dump_failure(dump.error(),
                               "Could not retrieve YouTube video information. The video may be "
                               "unavailable or region-locked.");
    }
    const auto info = video_info_from_dump(*dump, std::move(link->id));
    co_return http::text_response(http::bhttp::status::ok, video_info_json(info));
}

asio::awaitable<http::Response> youtube_formats(SharedContext context, http::Request& request) {
    auto text = url_query(request.query);
    if (!text) co_return std::move(text.error());
    auto link = video_link(*text);
    if (!link) co_return http::error_response(400, "Invalid YouTube URL.");
    const auto dump = co_await context->metadata.dump(context->tools.current().ytdlp,
                                                      ytdlp_options(*context), link->url);
    if (!dump) co_return dump_failure(dump.error(), "Could not fetch video formats.");
    auto formats = nlohmann::json::array();
    for (const auto& item : format_list(*dump)) formats.push_back(format_item_json(item));
    co_return http::json_response(http::bhttp::status::ok, {{"formats", std::move(formats)},
                                                            {"title", title_of(*dump)},
                                                            {"videoId", std::move(link->id)}});
}

}  // namespace harvelo
