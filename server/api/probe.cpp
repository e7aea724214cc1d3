/*
 * Opens the file named in the query and reports the codec and bit rate of its audio.
 */
#include "api/probe.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "api/local_path.hpp"
#include "api/url_query.hpp"
#include "ffmpeg/input_file.hpp"
#include "jobs/music_tags.hpp"

namespace harvelo {

boost::asio::awaitable<http::Response> probe_local_file(SharedContext context,
                                                        http::Request& request) {
    auto text = query_parameter(request.query, "path");
    if (!text) co_return std::move(text.error());
    const auto opened = open_local_file(std::move(*text));
    if (!opened) co_return http::error_response(400, opened.error());
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto ffmpeg = context->tools.current().ffmpeg;
    // `opened` must outlive this wait: the path given here refers to its descriptor, and once that
    // is closed the path no longer leads to the file.
    const auto audio = co_await describe_source_audio(
        std::move(ffmpeg), opened_file_path(opened->fd.get()), request.client_gone());
    // Both members start as null, so a file whose audio cannot be described still gets a 200 with
    // both present.
    nlohmann::json answer{{"codec", nullptr}, {"bitrate", nullptr}};
    if (audio) answer["codec"] = audio->codec;
    // Rounded to a whole number: 127.6 is sent as 128.
    if (audio && audio->kbps) answer["bitrate"] = std::llround(*audio->kbps);
    co_return http::json_response(http::bhttp::status::ok, answer);
}

}  // namespace harvelo
