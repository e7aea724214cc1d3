/*
 * Builds the yt-dlp command lines for reading metadata, listing a playlist and downloading audio
 * or video, and reads back the progress lines that downloads print. Every command ends with the
 * caller's options and then the link. The two download commands also share a tail of network and
 * progress settings, and a step that sets the work folder and has the metadata line written. The
 * parsers give nothing for text they cannot read, so a caller can pass them any output line.
 */
#include "ytdlp/ytdlp.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/text.hpp"
#include "ytdlp/link_metadata.hpp"

namespace harvelo {
namespace {

constexpr double mebibyte = 1048576.0;

void add_options_and_link(Command& command, const YtdlpOptions& options, std::string_view link) {
    for (const auto& argument : options.arguments) command.arg(argument);
    command.arg(std::string{link});
}

void add_common_tail(Command& command, const std::filesystem::path& output,
                     const YtdlpOptions& options, std::string_view link) {
    // --newline puts each progress report on a line of its own, which parse_ytdlp_progress needs
    // as it takes one line at a time. --no-playlist keeps a link that names both a video and a
    // list to the one video.
    for (const char* argument : {"--no-playlist", "--no-warnings", "--no-color", "--socket-timeout",
                                 "30", "--newline", "--progress-template"}) {
        command.arg(argument);
    }
    command.arg(std::string{progress_template}).arg("-o").arg(output.string());
    add_options_and_link(command, options, link);
}

// The work folder, given by -P, never inside a template, where a "%" in it would be expanded;
// and the metadata line written there.
void add_metadata_and_folder(Command& command, const std::filesystem::path& work_dir) {
    command.arg("-P").arg(work_dir.string());
    // --print-to-file takes two values, the template and then the file, so these two arguments
    // must stay next to each other and in this order.
    command.arg("--print-to-file").arg(std::string{link_metadata_template});
    command.arg(std::string{downloaded_metadata_file});
}

// The "|"-separated pieces of `text`, empty ones kept.
std::vector<std::string_view> split_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (auto bar = text.find('|'); bar != std::string_view::npos; bar = text.find('|')) {
        pieces.push_back(text.substr(0, bar));
        text.remove_prefix(bar + 1);
    }
    // What follows the last bar is a piece too, so the result holds at least one: "a||b" gives
    // "a", "" and "b", and empty text gives one empty piece. Keeping the empty ones keeps later
    // fields at their index.
    pieces.push_back(text);
    return pieces;
}

std::optional<std::string> display_text(std::string_view piece) {
    const auto text = trim(piece);
    // yt-dlp prints "NA" for a template field it has no value for.
    if (text.empty() || text == "NA") return std::nullopt;
    return std::string{text};
}

}  // namespace

Command metadata_command(const std::filesystem::path& ytdlp, const YtdlpOptions& options,
                         std::string_view link) {
    auto command = new_cmd(ytdlp);
    command.arg("-J").arg("--no-playlist").arg("--no-warnings").arg("--no-color");
    add_options_and_link(command, options, link);
    return command;
}

Command playlist_command(const std::filesystem::path& ytdlp, const YtdlpOptions& options,
                         std::string_view link) {
    auto command = new_cmd(ytdlp);
    // -J prints one JSON document and downloads nothing. --flat-playlist lists the entries without
    // looking up each video, and --yes-playlist chooses the list when the link names a video as
    // well.
    command.arg("-J").arg("--flat-playlist").arg("--yes-playlist").arg("--no-warnings");
    command.arg("--no-color");
    add_options_and_link(command, options, link);
    return command;
}

std::string ffmpeg_folder(const std::filesystem::path& ffmpeg) {
    // A bare name such as "ffmpeg" has no parent, so it is resolved against the current directory:
    // under /srv the result is "/srv". The error code overload does not throw; a failure there
    // gives an empty string.
    if (ffmpeg.has_parent_path()) return ffmpeg.parent_path().string();
    std::error_code ec;
    return std::filesystem::absolute(ffmpeg, ec).parent_path().string();
}

Command audio_download_command(const ToolPaths& tools, const std::filesystem::path& work_dir,
                               std::string_view format, const YtdlpOptions& options,
                               std::string_view link) {
    auto command = new_cmd(tools.ytdlp);
    // yt-dlp tries the alternatives between slashes from left to right, so m4a is a preference and
    // not a condition. The last one, "best", may carry video, from which -x then takes the audio.
    command.arg("-f").arg(format == "m4a" ? "bestaudio[ext=m4a]/bestaudio/best" : "bestaudio/best");
    command.arg("-x").arg("--ffmpeg-location").arg(ffmpeg_folder(tools.ffmpeg));
    command.arg("--write-thumbnail");
    // The "thumbnail:" prefix limits this template to the cover image; the plain -o added by the
    // common tail names the media file.
    command.arg("-o").arg("thumbnail:" + std::string{downloaded_cover_stem} + ".%(ext)s");
    add_metadata_and_folder(command, work_dir);
    add_common_tail(command, "input.%(ext)s", options, link);
    return command;
}

std::string video_format_selector(std::string_view format_id) {
    // A ready-made mp4 is preferred to merging separate streams; the last choice accepts any
    // container.
    if (format_id == "best") return "best[ext=mp4]/bestvideo[ext=mp4]+bestaudio[ext=m4a]/best";
    const std::string id{format_id};
    // For "137" this gives "137[ext=mp4]+bestaudio[ext=m4a]/137/best[ext=mp4]": the stream merged
    // with m4a audio, else the stream as it is, else the best single mp4.
    return id + "[ext=mp4]+bestaudio[ext=m4a]/" + id + "/best[ext=mp4]";
}

Command video_download_command(const ToolPaths& tools, std::string_view format_id,
                               const std::filesystem::path& work_dir, std::string_view file_name,
                               const YtdlpOptions& options, std::string_view link) {
    auto command = new_cmd(tools.ytdlp);
    command.arg("-f").arg(video_format_selector(format_id));
    command.arg("--ffmpeg-location").arg(ffmpeg_folder(tools.ffmpeg));
    command.arg("--merge-output-format").arg("mp4").arg("--embed-metadata");
    add_metadata_and_folder(command, work_dir);
    add_common_tail(command, file_name, options, link);
    return command;
}

std::optional<DownloadProgress> parse_ytdlp_progress(std::string_view line) {
    line = trim(line);
    if (!line.starts_with("PG:")) return std::nullopt;
    // For "PG:512|1024|1.00MiB/s|00:01" the pieces give 512 of 1024 bytes, 50 percent, a speed of
    // 1048576 bytes per second and the text "00:01". Pieces past the fourth are ignored.
    const auto pieces = split_pieces(trim(line.substr(3)));
    if (pieces.size() < 4) return std::nullopt;
    DownloadProgress progress;
    progress.downloaded_bytes = parse_u64(trim(pieces[0]));
    progress.total_bytes = parse_u64(trim(pieces[1]));
    progress.speed = display_text(pieces[2]);
    progress.speed_bytes = parse_speed_bytes(pieces[2]);
    progress.eta = display_text(pieces[3]);
    // Without both counts, or with a total of 0, the percentage is left unset, which also avoids a
    // division by zero. The other fields are still returned.
    if (progress.downloaded_bytes && progress.total_bytes && *progress.total_bytes != 0) {
        progress.percent = static_cast<double>(*progress.downloaded_bytes) /
                           static_cast<double>(*progress.total_bytes) * 100.0;
    }
    return progress;
}

std::optional<std::uint64_t> parse_speed_bytes(std::string_view text) {
    text = trim(text);
    if (!text.ends_with("B/s")) return std::nullopt;
    text.remove_suffix(3);
    const bool binary = text.ends_with('i');
    if (binary) text.remove_suffix(1);
    double unit = 1;
    constexpr std::string_view prefixes = "kMGT";
    // Only the kilo prefix is accepted in both cases, as "kB" and "KiB" are both usual. Its index
    // gives the power: "M" is at 1, so the unit is squared, and "2.5kB/s" gives 2500.
    const auto prefix = text.empty() ? std::string_view::npos
                                     : prefixes.find(text.back() == 'K' ? 'k' : text.back());
    if (prefix != std::string_view::npos) {
        unit = std::pow(binary ? 1024.0 : 1000.0, static_cast<double>(prefix + 1));
        text.remove_suffix(1);
    } else if (binary) {
        // An "i" with no prefix before it, as in "5iB/s", is no unit.
        return std::nullopt;
    }
    const auto number = parse_double(text);
    // The limit lies just under 2^64, about 1.845e19, so the cast below cannot overflow.
    if (!number || !std::isfinite(*number) || *number < 0 || *number * unit >= 1.8e19) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*number * unit);
}

std::string size_text(std::uint64_t bytes) {
    std::array<char, 64> digits;  // room for 2^64 / 2^20 with one decimal
    // Divides by 2^20 although the label says MB: 1572864 bytes give "1.5 MB". to_chars ignores
    // the locale, so the decimal sign is a point everywhere.
    const auto written =
        std::to_chars(digits.begin(), digits.end(), static_cast<double>(bytes) / mebibyte,
                      std::chars_format::fixed, 1);
    return std::string{digits.begin(), written.ptr} + " MB";
}

std::uint8_t scaled_percent(double percent, std::uint8_t scale) {
    const double value = std::round(percent / 100.0 * static_cast<double>(scale));
    // Clamped to what the byte can hold, not to `scale`: 50 percent on a scale of 90 gives 45,
    // while 120 percent on a scale of 100 gives 120.
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

}  // namespace harvelo
