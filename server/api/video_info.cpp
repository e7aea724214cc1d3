/*
 * Answers what a media link leads to, either as the video's details or as its list of formats.
 * Both handlers take the same path: the link is read from the query, checked by media_link, dumped
 * through yt-dlp and turned into JSON, and the first step that fails gives the answer. YouTube
 * links and those of other sites share this path and differ in their messages, in where the id
 * comes from and in how the details are read.
 */
#include "ytdlp/video_info.hpp"

#include <nlohmann/json.hpp>

#include "api/link_refusal.hpp"
#include "api/links.hpp"
#include "api/url_query.hpp"
#include "state/ytdlp_options.hpp"
#include "url/media_link.hpp"
#include "ytdlp/format_list.hpp"
#include "ytdlp/metadata_dump.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
constexpr auto parse_failed = "Failed to parse video info.";
constexpr auto too_large =
    "The video's information from YouTube is larger than 32 MiB, so it was not read.";
constexpr auto site_too_large =
    "The video's information from the video link is larger than 32 MiB, so it was not read.";

// The answer to a failed dump: for a failed yt-dlp what its last error line says, else
// `not_run`, the route's own message.
http::Response dump_failure(const DumpError& error, const MediaLink& link, const char* not_run) {
    // A dump that is too large or a failed run answers 400, while output that is not JSON answers
    // 500. The fallback message is used only when the error carries no reason.
    switch (error.failure) {
        case DumpFailure::too_large:
            return http::error_response(400, link.is_youtube() ? too_large : site_too_large);
        case DumpFailure::not_json:
            return http::error_response(500, parse_failed);
        default:
            return http::error_response(400, error.reason.value_or(not_run));
    }
}

// A missing title, or one of another type such as null, gives an empty string, as get would throw
// on a value that is not a string. The formats are then still answered.
std::string title_of(const nlohmann::json& dump) {
    if (!dump.is_object()) return {};
    const auto title = dump.find("title");
    return title != dump.end() && title->is_string() ? title->get<std::string>() : std::string{};
}

// yt-dlp's metadata dump of the link, in the words for its site; yt-dlp is stopped when the
// request's client goes.
asio::awaitable<std::expected<nlohmann::json, DumpError>> dump_of(const SharedContext& context,
                                                                  const MediaLink& link,
                                                                  http::Request& request) {
    // This is no coroutine itself: the tool's path and the options are read at the call, and the
    // awaitable of dump is handed on. The link and the request come by reference, so the caller
    // keeps both alive until it has awaited the result.
    return context->metadata.dump(context->tools.current().ytdlp, ytdlp_options(*context), link.url,
                                  site_of(link), DumpKind::video, request.client_gone());
}

}  // namespace

asio::awaitable<http::Response> youtube_info(SharedContext context, http::Request& request) {
    auto text = url_query(request.query);
    if (!text) co_return std::move(text.error());
    const auto link = media_link(*text);
    if (!link) {
        co_return http::error_response(
            400, link_refusal_text(link.error(), LinkWording::please_provide));
    }
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto dumping = dump_of(context, *link, request);
    const auto dump = co_await std::move(dumping);
    if (!dump) {
        co_return dump_failure(
            dump.error(), *link,
            link->is_youtube() ? "Could not retrieve YouTube video information. The video may be "
                                 "unavailable or region-locked."
                               : "Could not retrieve video information from the video link. The "
                                 "video may be unavailable or region-locked.");
    }
    // The YouTube reader is given the id already taken from the link; the reader for other sites
    // has only the dump to go by.
    const auto info = link->is_youtube() ? video_info_from_dump(*dump, link->youtube_id)
                                         : site_video_info_from_dump(*dump);
    co_return http::text_response(http::bhttp::status::ok, video_info_json(info));
}

asio::awaitable<http::Response> youtube_formats(SharedContext context, http::Request& request) {
    auto text = url_query(request.query);
    if (!text) co_return std::move(text.error());
    const auto link = media_link(*text);
    if (!link) {
        co_return http::error_response(400, link_refusal_text(link.error(), LinkWording::invalid));
    }
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto dumping = dump_of(context, *link, request);
    // A failure ends the request here, so the code below can rely on having a dump, though not on
    // its being an object.
    const auto dump = co_await std::move(dumping);
    if (!dump) co_return dump_failure(dump.error(), *link, "Could not fetch video formats.");
    // For YouTube the id comes from the link, so it doesn't depend on the dump; for other sites it
    // is read from the dump.
    const auto id = link->is_youtube() ? link->youtube_id : dump_video_id(*dump);
    auto formats = nlohmann::json::array();
    for (const auto& item : format_list(*dump)) formats.push_back(format_item_json(item));
    co_return http::json_response(
        http::bhttp::status::ok,
        {{"formats", std::move(formats)}, {"title", title_of(*dump)}, {"videoId", id}});
}

}  // namespace harvelo
