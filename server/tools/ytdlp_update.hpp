#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.hpp"
#include "tools/release_fetch.hpp"

namespace harvelo {

// Where the latest release of yt-dlp comes from, and where it goes.
struct YtdlpRelease {
    std::string base_url;  // the folder of the release's files, without the final "/"
    bool allow_http = false;
    std::string
        asset;  // the file to install: "yt-dlp" (a Python zip application) or "yt-dlp_linux"
    std::filesystem::path target;
};

// The project's latest release of `channel` over HTTPS (its stable releases, or its nightly
// builds), or the address in HARVELO_YTDLP_RELEASE_URL (for tests only; plain HTTP allowed
// there); the zip application when python3 is on `search_path`, else the standalone build;
// installed as yt-dlp in `tools_dir`.
YtdlpRelease latest_ytdlp_release(std::string_view search_path,
                                  const std::filesystem::path& tools_dir, YtdlpChannel channel);

// The SHA-256 that a SHA2-256SUMS file gives for `name` ("<64 hex digits>  <name>" lines, the
// name possibly marked binary with "*"), in lowercase; nothing when it lists no such file.
std::optional<std::string> published_sha256(std::string_view sums, std::string_view name);

// Downloads the release's sums and its file into `file`, handing `progress` how far the file's
// download has come, and checks the file against its published sum; the message for the user
// when any of it fails. Blocks: run it away from the threads that serve connections.
[[nodiscard]] std::expected<void, std::string> download_checked(const YtdlpRelease& release,
                                                                const std::filesystem::path& file,
                                                                const FetchProgressHook& progress);

// Puts the checked file in place as the user's yt-dlp at `target`, replacing any earlier one at
// once; the message for the user when it cannot. Blocks, as above.
[[nodiscard]] std::expected<void, std::string> install_ytdlp(const std::filesystem::path& file,
                                                             const std::filesystem::path& target);

}  // namespace harvelo
