/*
 * Answers two requests about a video link, one with the video's details and one with its formats,
 * both built from a yt-dlp metadata dump. Each handler reads the link from the query, awaits
 * metadata_dump and turns the parsed JSON into a response. Query and link are checked first, so a
 * request that fails there starts no process. A failed yt-dlp run gives 400, while output that is
 * not JSON gives 500.
 */
#include <nlohmann/json.hpp>

#include "../process/run_capture.hpp"
#include "../ytdlp/ytdlp.hpp"
#include "format_list.hpp"
#include "link_routes.hpp"
#include "url/video_id.hpp"
#include "url_query.hpp"
#include "video_info.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
constexpr std::uint64_t metadata_time_limit_seconds = 90;
constexpr auto parse_failed = "Failed to parse video info.";

// yt-dlp's metadata dump of `link`: the parsed document, nothing when yt-dlp could not be run,
// ran too long or failed, and a discarded value when its output is not JSON.
asio::awaitable<std::optional<nlohmann::json>> metadata_dump(ToolPaths tools,
                                                             const std::string& link) {
    // `link` is a reference used by a coroutine, so the caller must keep the string alive until
    // this finishes; both handlers hold it in a local of their own frame.
    const auto output = co_await run_capture(
        metadata_command(tools.ytdlp, link),
        {.seconds = metadata_time_limit_seconds, .stdout_bytes = 32 * 1024 * 1024});
    if (!output || output->code != 0) co_return std::nullopt;
    // The last argument turns exceptions off, so malformed output comes back as a value the
    // handlers test.
    co_return nlohmann::json::parse(output->stdout_text, nullptr, false);
}

// Falls back to an empty string, since get<std::string> throws on another type: {"title": 7} and a
// dump that is just [] both give "".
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
    const auto dump = co_await metadata_dump(context->tools.current(), link->url);
    if (!dump) {
        co_return http::error_response(400,
                                       "Could not retrieve YouTube video information. The video "
                                       "may be unavailable or region-locked.");
    }
    // A filled optional can still hold a discarded value, so this test must come before the dump
    // is used.
    if (dump->is_discarded()) co_return http::error_response(500, parse_failed);
    const auto info = video_info_from_dump(*dump, std::move(link->id));
    co_return http::text_response(http::bhttp::status::ok, video_info_json(info));
}

asio::awaitable<http::Response> youtube_formats(SharedContext context, http::Request& request) {
    auto text = url_query(request.query);
    if (!text) co_return std::move(text.error());
    auto link = video_link(*text);
    if (!link) co_return http::error_response(400, "Invalid YouTube URL.");
    const auto dump = co_await metadata_dump(context->tools.current(), link->url);
    if (!dump) co_return http::error_response(400, "Could not fetch video formats.");
    if (dump->is_discarded()) co_return http::error_response(500, parse_failed);
    // Starts as an explicit array because a default json value is null: with no formats the reply
    // then carries [] and not null.
    auto formats = nlohmann::json::array();
    for (const auto& item : format_list(*dump)) formats.push_back(format_item_json(item));
    co_return http::json_response(http::bhttp::status::ok, {{"formats", std::move(formats)},
                                                            {"title", title_of(*dump)},
                                                            {"videoId", std::move(link->id)}});
}

}  // namespace harvelo
