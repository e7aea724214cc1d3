#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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

// A real dump is a few hundred kilobytes; beyond this the answer is not read.
inline constexpr std::uint64_t max_dump_bytes = 32 * 1024 * 1024;

// yt-dlp's metadata dump of `link`, as `read_slim_dump` keeps it. At most three runs go on at
// once in the process; later callers wait their turn. The answer goes to an unnamed file in the
// service's temporary folder (gone with its descriptor, whatever ends the service) as it
// arrives, and is read from there one dump at a time, so that neither the answer nor its parse
// is ever held whole in memory.
// A failed run goes to the service's log with the last lines yt-dlp wrote on standard error.
[[nodiscard]] boost::asio::awaitable<std::expected<nlohmann::json, DumpError>> metadata_dump(
    std::filesystem::path ytdlp, std::string link);

}  // namespace harvelo
