/*
 * Answers a playlist link with its entries. The link is checked first by its form alone; then
 * yt-dlp's dump is fetched and read, and that can still show that the link is no playlist. The two
 * checks share link_refusal_text, while failures of the dump itself get their words from
 * dump_failure.
 */
#include "api/playlist.hpp"

#include <nlohmann/json.hpp>

#include "api/link_refusal.hpp"
#include "api/url_query.hpp"
#include "state/ytdlp_options.hpp"
#include "url/playlist_link.hpp"
#include "ytdlp/metadata_dump.hpp"
#include "ytdlp/playlist.hpp"

namespace harvelo {
namespace {

constexpr auto not_read = "Could not read the playlist. It may be private or unavailable.";
constexpr auto too_large = "The playlist's information is larger than 32 MiB, so it was not read.";

// A reason that came with the error is used in the default case alone, with not_read standing in
// when there is none. The two named cases have fixed words, and unreadable JSON is the one
// answered with 500.
http::Response dump_failure(const DumpError& error) {
    switch (error.failure) {
        case DumpFailure::too_large:
            return http::error_response(400, too_large);
        case DumpFailure::not_json:
            return http::error_response(500, "Failed to parse video info.");
        default:
            return http::error_response(400, error.reason.value_or(not_read));
    }
}

}  // namespace

boost::asio::awaitable<http::Response> get_playlist(SharedContext context, http::Request& request) {
    auto text = url_query(request.query);
    if (!text) co_return std::move(text.error());
    const auto link = playlist_link(*text);
    if (!link) {
        co_return http::error_response(
            400, link_refusal_text(link.error(), LinkWording::please_provide));
    }
    // Decided once from the parsed link, since the dump and the reading of its result must agree
    // on the site.
    const bool youtube = link->site == "youtube.com";
    const auto site = youtube ? LinkSite::youtube : LinkSite::other;
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto dumping =
        context->metadata.dump(context->tools.current().ytdlp, ytdlp_options(*context), link->url,
                               site, DumpKind::playlist, request.client_gone());
    const auto dump = co_await std::move(dumping);
    if (!dump) co_return dump_failure(dump.error());
    const auto playlist = playlist_from_dump(*dump, youtube);
    // An empty result means that the dump was read but describes no playlist, so the link is
    // refused although its form passed.
    if (!playlist) {
        co_return http::error_response(
            400, link_refusal_text(LinkRefusal::not_a_playlist, LinkWording::please_provide));
    }
    co_return http::json_response(http::bhttp::status::ok, playlist_json(*playlist));
}

}  // namespace harvelo
