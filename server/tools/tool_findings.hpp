#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace harvelo {

// What running `ffmpeg -version` and `ffmpeg -encoders` showed; a missing value means the run
// failed.
struct FfmpegFindings {
    std::filesystem::path path;
    std::optional<std::string> version;
    std::optional<std::set<std::string, std::less<>>> encoders;
};

// What running `yt-dlp --version` showed.
struct YtdlpFindings {
    std::filesystem::path path;
    std::optional<std::string> version;
};

// A JavaScript runtime found on PATH, or the Deno installed through the program (`installed`),
// and the version it reported (empty when it told none).
struct RuntimeFindings {
    std::string name;
    std::filesystem::path path;
    std::string version;
    bool installed = false;
};

// Everything the probes have found so far: a missing member has not been probed yet.
struct ToolFindings {
    std::optional<FfmpegFindings> ffmpeg;
    std::optional<YtdlpFindings> ytdlp;
    std::optional<std::vector<RuntimeFindings>> runtimes;
    // An update of yt-dlp, of Deno, runs.
    bool updating = false;
    bool deno_updating = false;
};

// The encoders the output formats need, in byte order.
const std::vector<std::string_view>& needed_encoders();
// The encoder names of an `ffmpeg -encoders` listing: the second word of each line below the
// "------" line.
std::set<std::string, std::less<>> encoder_names(std::string_view listing);
// The first line of `text`, without its line end and surrounding blanks.
std::string first_line(std::string_view text);
// The first run of digits, dots and dashes that starts with a digit: "2.1.4" of
// "deno 2.1.4 (stable)", "20.20.2" of "v20.20.2"; empty when there is none.
std::string version_number(std::string_view text);
// The release date that a yt-dlp version names ("2023.03.04", "2025.11.12.232910").
std::optional<std::chrono::sys_days> release_date(std::string_view version);

// The answer of GET /tools: each tool with its verdict ("ok", "old", "missing") and, when it is
// not ok, one sentence saying what to do. Ages are counted up to `today`.
nlohmann::json tools_json(const ToolFindings& findings, std::chrono::sys_days today);

}  // namespace harvelo
