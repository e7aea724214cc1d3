#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>

#include "base/fd.hpp"
#include "process/turn_queue.hpp"
#include "ytdlp/failure_reason.hpp"
#include "ytdlp/ytdlp.hpp"

namespace harvelo {

// Why no dump was read.
enum class DumpFailure {
    not_run,    // yt-dlp could not be started, ran past its 90 s, or failed
    too_large,  // its answer grew past `max_dump_bytes`; it was killed
    not_json,   // its answer is not one JSON value
};

// A failed dump: why, and for a failed yt-dlp what its last error line says in the user's words.
struct DumpError {
    DumpFailure failure;
    std::optional<std::string> reason = std::nullopt;
};

// What a dump describes: one video, or the entries of a playlist or channel.
enum class DumpKind { video, playlist };

// A real dump is a few hundred kilobytes; beyond this the answer is not read.
inline constexpr std::uint64_t max_dump_bytes = 32 * 1024 * 1024;

// The metadata runs of one service. At most three go on at once; later callers wait their turn.
// Each answer goes to an unnamed file in `temp_folder` (made private to the user when missing;
// the file is gone with its descriptor, whatever ends the service) as it arrives, and the
// answers are read from there one at a time, so that neither an answer nor its parse is ever
// held whole in memory.
class MetadataRuns {
  public:
    explicit MetadataRuns(std::filesystem::path temp_folder);

    // yt-dlp's metadata dump of `link` (metadata_command, or playlist_command for a playlist),
    // run with `options`, as `read_slim_dump` keeps it. A failed run goes to the service's log
    // with the last lines yt-dlp wrote on standard error; its reason is told in the words for
    // `site`. A stop requested through `stop` (the asker has gone) ends the wait for a turn, or
    // kills yt-dlp, and gives `not_run`.
    [[nodiscard]] boost::asio::awaitable<std::expected<nlohmann::json, DumpError>> dump(
        std::filesystem::path ytdlp, YtdlpOptions options, std::string link,
        LinkSite site = LinkSite::youtube, DumpKind kind = DumpKind::video,
        std::stop_token stop = {});

  private:
    boost::asio::awaitable<std::optional<nlohmann::json>> read_in_turn(UniqueFd file);

    std::filesystem::path temp_folder_;
    TurnQueue turns_{3};
    boost::asio::strand<boost::asio::thread_pool::executor_type> reading_;
};

}  // namespace harvelo
