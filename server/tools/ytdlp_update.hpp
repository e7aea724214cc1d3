#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http/request.hpp"
#include "state/service_context.hpp"

namespace harvelo {

// Where the latest release of yt-dlp comes from, and where it goes.
struct YtdlpRelease {
    std::string base_url;  // the folder of the release's files, without the final "/"
    bool allow_http = false;
    std::string
        asset;  // the file to install: "yt-dlp" (a Python zip application) or "yt-dlp_linux"
    std::filesystem::path target;
};

// The project's latest release over HTTPS, or the address in HARVELO_YTDLP_RELEASE_URL (for
// tests only; plain HTTP allowed there); the zip application when python3 is on `search_path`,
// else the standalone build; installed as yt-dlp in `tools_dir`.
YtdlpRelease latest_ytdlp_release(std::string_view search_path,
                                  const std::filesystem::path& tools_dir);

// The SHA-256 that a SHA2-256SUMS file gives for `name` ("<64 hex digits>  <name>" lines, the
// name possibly marked binary with "*"), in lowercase; nothing when it lists no such file.
std::optional<std::string> published_sha256(std::string_view sums, std::string_view name);

// POST /tools/yt-dlp/update: starts a task that downloads the latest yt-dlp, checks its SHA-256
// against the published sums and that it runs, installs it atomically and makes it the yt-dlp of
// the jobs started afterwards. A failure changes nothing. 409 while an update is running.
boost::asio::awaitable<http::Response> update_ytdlp(SharedContext context, http::Request& request);

}  // namespace harvelo
