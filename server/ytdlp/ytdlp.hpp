#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "process/command.hpp"
#include "process/run_end.hpp"
#include "tools/tool_paths.hpp"

namespace harvelo {

// The line yt-dlp prints for each progress report of a download: "PG:" then the downloaded and
// total byte counts, the speed text and the seconds left, separated by "|", "NA" when missing.
inline constexpr std::string_view progress_template =
    "download:PG:%(progress.downloaded_bytes)s|%(progress.total_bytes)s|%(progress._speed_str)s|"
    "%(progress.eta)s";

// What every run of yt-dlp is told beyond its own work, placed just before the link: which
// JavaScript runtime to use, whose sign-in, the proxy and the rate limit (state/ytdlp_options.hpp
// makes them from what the service knows and the user chose).
struct YtdlpOptions {
    std::vector<std::string> arguments;
};

// Every command ends with `options` and then `link`, the canonical address of the video
// (video_link), never the text the client sent.

// The metadata dump: one JSON document on standard output; nothing is downloaded.
Command metadata_command(const std::filesystem::path& ytdlp, const YtdlpOptions& options,
                         std::string_view link);

// A playlist's or a channel's entries as yt-dlp lists them without visiting each video (its
// "flat" answer): one JSON document on standard output.
Command playlist_command(const std::filesystem::path& ytdlp, const YtdlpOptions& options,
                         std::string_view link);

// The files the audio download leaves in its work folder: the audio as "input.<ext>", the
// video's best thumbnail as "cover.<ext>" (none when it could not be fetched) and the metadata
// as one JSON line in "metadata.json" (link_metadata.hpp).
inline constexpr std::string_view downloaded_cover_stem = "cover";
inline constexpr std::string_view downloaded_metadata_file = "metadata.json";

// The best audio stream (for M4A the best M4A stream, which is copied as it is), extracted by
// yt-dlp's own ffmpeg step, into `work_dir`, with the thumbnail and the metadata beside it.
Command audio_download_command(const ToolPaths& tools, const std::filesystem::path& work_dir,
                               std::string_view format, const YtdlpOptions& options,
                               std::string_view link);

// The video stream `format_id` merged with the best audio into the MP4 file `file_name` in
// `work_dir`, tagged with the video's title, artist and date, with the metadata beside it as the
// audio download leaves it.
Command video_download_command(const ToolPaths& tools, std::string_view format_id,
                               const std::filesystem::path& work_dir, std::string_view file_name,
                               const YtdlpOptions& options, std::string_view link);

// The selector for a format id from the format list, or "best": stream F restricted to MP4 merged
// with the best M4A audio, then F alone, then the best single MP4 file.
std::string video_format_selector(std::string_view format_id);

// The folder yt-dlp looks for ffmpeg in: the parent of the ffmpeg path, or, for a bare name found
// in the working directory, that directory as an absolute path (yt-dlp refuses an empty one).
std::string ffmpeg_folder(const std::filesystem::path& ffmpeg);

// One parsed progress line; every member may be absent.
struct DownloadProgress {
    std::optional<double> percent;  // downloaded / total × 100, when both are known and total > 0
    std::optional<std::uint64_t> downloaded_bytes;
    std::optional<std::uint64_t> total_bytes;
    std::optional<std::string> speed;
    std::optional<std::uint64_t> speed_bytes;  // per second, read from the speed text
    std::optional<std::string> eta;
};

// A "PG:" line with at least four "|"-separated pieces (surrounding white space ignored), or
// nothing when the line is not a progress line.
std::optional<DownloadProgress> parse_ytdlp_progress(std::string_view line);

// The bytes per second of yt-dlp's speed text ("1.00MiB/s", " 678.14KiB/s", "512.00B/s"; binary
// and decimal prefixes up to T), rounded down; nothing for "Unknown B/s" or any other text.
std::optional<std::uint64_t> parse_speed_bytes(std::string_view text);

// A byte count as mebibytes with one decimal, ties to even: 1572864 gives "1.5 MB".
std::string size_text(std::uint64_t bytes);

// The task percentage that `percent` of a download stands for when a whole download counts as
// `scale`: rounded half away from zero, at most 255.
std::uint8_t scaled_percent(double percent, std::uint8_t scale);

// Called with each progress line of a download.
using DownloadProgressHook = std::function<void(DownloadProgress)>;

// Runs a download command to its end, handing `progress` each progress line, taken from standard
// output and standard error alike. A stop requested through `stop` kills yt-dlp and everything it
// started at once.
boost::asio::awaitable<RunEnd> ytdlp_run_progress(Command command, std::stop_token stop,
                                                  DownloadProgressHook progress);

}  // namespace harvelo
