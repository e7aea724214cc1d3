/*
 * Picks a yt-dlp release, downloads it with proof of its digest, and puts it in place.
 * latest_ytdlp_release settles the folder address, the asset and the target, and download_checked
 * takes that record to fetch the sums list first and the asset second. The digest that
 * published_sha256 finds in the list decides whether the download counts as good. install_ytdlp
 * checks no digest itself, so it must run after download_checked has succeeded on the same file.
 */
#include "tools/ytdlp_update.hpp"

#include <cstdlib>

#include "base/text.hpp"
#include "downloads/move_file.hpp"
#include "tools/tool_paths.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

constexpr auto official_release = "https://github.com/yt-dlp/yt-dlp/releases/latest/download";
// The project's nightly builds: the same files, published daily from a repository of their own.
constexpr auto nightly_release =
    "https://github.com/yt-dlp/yt-dlp-nightly-builds/releases/latest/download";
constexpr std::uint64_t max_release_bytes = 256ull << 20;
constexpr std::uint64_t max_sums_bytes = 1ull << 20;

}  // namespace

YtdlpRelease latest_ytdlp_release(std::string_view search_path, const fs::path& tools_dir,
                                  YtdlpChannel channel) {
    // Both assets get the same target name, so a switch between them replaces the earlier file
    // instead of leaving two side by side.
    YtdlpRelease release{channel == YtdlpChannel::nightly ? nightly_release : official_release,
                         false, find_on_path("python3", search_path) ? "yt-dlp" : "yt-dlp_linux",
                         tools_dir / "yt-dlp"};
    // An empty variable counts as unset. The override replaces the channel's address, but the
    // asset and target chosen above stay.
    if (const char* address = std::getenv("HARVELO_YTDLP_RELEASE_URL");
        address != nullptr && *address != '\0') {
        release.base_url = address;
        release.allow_http = true;
    }
    return release;
}

std::optional<std::string> published_sha256(std::string_view sums, std::string_view name) {
    while (!sums.empty()) {
        const auto end = sums.find('\n');
        auto line = sums.substr(0, end);
        // The line is cut off before it is examined, so each `continue` below still moves on. A
        // last line without a newline empties `sums` and ends the loop.
        sums = end == std::string_view::npos ? std::string_view{} : sums.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // 66 is the shortest usable line: 64 digits, one space and a name of one character.
        if (line.size() < 66 || line[64] != ' ') continue;
        auto listed = line.substr(65);
        if (listed.starts_with(' ') || listed.starts_with('*')) listed.remove_prefix(1);
        // The whole name must match, so a search for "yt-dlp" passes over the line of
        // "yt-dlp_linux".
        if (listed != name) continue;
        auto sum = ascii_lowercase(line.substr(0, 64));
        // A malformed sum on the matching line ends the search; later lines are not tried.
        if (sum.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
        return sum;
    }
    return std::nullopt;
}

std::expected<void, std::string> download_checked(const YtdlpRelease& release, const fs::path& file,
                                                  const FetchProgressHook& progress) {
    const FetchRules sums_rules{max_sums_bytes, release.allow_http};
    // The small list comes first, so a release without a sum for the asset fails before the large
    // download starts.
    const auto sums = fetch_text(release.base_url + "/SHA2-256SUMS", sums_rules);
    if (!sums)
        return std::unexpected("Could not download yt-dlp's sums: " + sums.error() +
                               "; nothing was changed.");
    const auto expected = published_sha256(*sums, release.asset);
    if (!expected) {
        return std::unexpected("The release lists no SHA-256 sum for " + release.asset +
                               "; nothing was changed.");
    }
    const FetchRules file_rules{max_release_bytes, release.allow_http};
    const auto fetched =
        fetch_to_file(release.base_url + "/" + release.asset, file, file_rules, progress);
    if (!fetched)
        return std::unexpected("Could not download yt-dlp: " + fetched.error() +
                               "; nothing was changed.");
    if (sha256_of_file(file) != expected) {
        return std::unexpected(
            "The downloaded yt-dlp does not match its published SHA-256 sum; nothing was "
            "changed.");
    }
    return {};
}

std::expected<void, std::string> install_ytdlp(const fs::path& file, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (!ec) {
        // Skipped when the folder could not be made, so `ec` holds the first error for the shared
        // message below.
        if (auto moved = move_file(file, target); !moved) ec = moved.error();
    }
    if (ec)
        return std::unexpected("Could not install yt-dlp: " + ec.message() +
                               "; nothing was changed.");
    return {};
}

}  // namespace harvelo
