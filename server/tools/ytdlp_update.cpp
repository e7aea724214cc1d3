#include "tools/ytdlp_update.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "downloads/move_file.hpp"
#include "jobs/job.hpp"
#include "jobs/start_job.hpp"
#include "lifecycle/blocking_work.hpp"
#include "sys/paths.hpp"
#include "sys/work_folder.hpp"
#include "tools/release_fetch.hpp"
#include "tools/tool_paths.hpp"
#include "tools/tool_probes.hpp"
#include "ytdlp/ytdlp.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr auto official_release = "https://github.com/yt-dlp/yt-dlp/releases/latest/download";
constexpr std::uint64_t max_release_bytes = 256ull << 20;
constexpr std::uint64_t max_sums_bytes = 1ull << 20;
// The download counts for this much of the task; checking and installing for the rest.
constexpr std::uint8_t download_scale = 90;
constexpr auto meta_interval = std::chrono::milliseconds{200};

// Mirrors the download in the task, at most every 200 ms, and stops it once the task is asked to
// stop.
class UpdateProgress {
  public:
    explicit UpdateProgress(TaskHandle task) : task_{std::move(task)} {}

    bool operator()(const FetchProgress& progress) {
        if (task_.stopped()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ >= meta_interval) {
            last_ = now;
            report(progress, std::chrono::duration<double>(now - start_).count());
        }
        return true;
    }

  private:
    void report(const FetchProgress& progress, double seconds) {
        const double received = static_cast<double>(progress.received);
        const auto speed =
            size_text(static_cast<std::uint64_t>(received / std::max(seconds, 0.001))) + "/s";
        TaskStep step{
            .phase = "download", .speed = speed, .downloaded = size_text(progress.received)};
        if (progress.total) {
            step.total = size_text(*progress.total);
            const double percent = 100.0 * received / static_cast<double>(*progress.total);
            step.progress = scaled_percent(percent, download_scale);
        }
        task_.report(std::move(step));
    }

    TaskHandle task_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

// Downloads the release's sums and its file into `file`, and checks the file against its sum.
[[nodiscard]] std::expected<void, std::string> download_checked(const YtdlpRelease& release,
                                                                const fs::path& file,
                                                                UpdateProgress progress) {
    const FetchRules sums_rules{max_sums_bytes, release.allow_http};
    const auto sums = fetch_text(release.base_url + "/SHA2-256SUMS", sums_rules);
    if (!sums) return std::unexpected("Could not download yt-dlp's sums: " + sums.error() + ".");
    const auto expected = published_sha256(*sums, release.asset);
    if (!expected) {
        return std::unexpected("The release lists no SHA-256 sum for " + release.asset +
                               "; nothing was changed.");
    }
    const FetchRules file_rules{max_release_bytes, release.allow_http};
    const auto fetched =
        fetch_to_file(release.base_url + "/" + release.asset, file, file_rules, std::ref(progress));
    if (!fetched) return std::unexpected("Could not download yt-dlp: " + fetched.error() + ".");
    if (sha256_of_file(file) != expected) {
        return std::unexpected(
            "The downloaded yt-dlp does not match its published SHA-256 sum; nothing was "
            "changed.");
    }
    return {};
}

// Puts the checked file in place as the user's yt-dlp, replacing any earlier one at once.
[[nodiscard]] std::expected<void, std::string> install(const fs::path& file,
                                                       const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (!ec) {
        if (auto moved = move_file(file, target); !moved) ec = moved.error();
    }
    if (ec) return std::unexpected("Could not install yt-dlp: " + ec.message() + ".");
    return {};
}

struct EndUpdate {
    const ToolHealth& health;
    ~EndUpdate() { health.end_update(); }
};

// Downloads, checks and installs the release; the update counts as running until this ends.
asio::awaitable<void> run_ytdlp_update(Job job, YtdlpRelease release) {
    const EndUpdate end_update{job.context().health};
    if (!job.create_folder()) co_return;
    const auto file = job.folder() / release.asset;
    const auto downloaded = co_await run_blocking(
        [&] { return download_checked(release, file, UpdateProgress{job.task()}); });
    if (!downloaded) co_return job.fail(downloaded.error());
    job.task().report({.phase = "download", .progress = 95});
    // The file is the one the project published; it must also run here before it replaces
    // the yt-dlp that works today.
    std::error_code ec;
    fs::permissions(file, fs::perms{0755}, ec);
    const auto found = co_await probe_ytdlp(file);
    if (!found.version)
        co_return job.fail("The downloaded yt-dlp did not run; nothing was changed.");
    if (job.stopped()) co_return job.cancel();
    const auto installed = co_await run_blocking([&] { return install(file, release.target); });
    if (!installed) co_return job.fail(installed.error());
    job.context().tools.replace_ytdlp(release.target);
    job.context().health.set_ytdlp({release.target, found.version});
    job.succeed();
}

}  // namespace

YtdlpRelease latest_ytdlp_release(std::string_view search_path, const fs::path& tools_dir) {
    YtdlpRelease release{official_release, false,
                         find_on_path("python3", search_path) ? "yt-dlp" : "yt-dlp_linux",
                         tools_dir / "yt-dlp"};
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
        sums = end == std::string_view::npos ? std::string_view{} : sums.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() < 66 || line[64] != ' ') continue;
        auto listed = line.substr(65);
        if (listed.starts_with(' ') || listed.starts_with('*')) listed.remove_prefix(1);
        if (listed != name) continue;
        auto sum = ascii_lowercase(line.substr(0, 64));
        if (sum.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
        return sum;
    }
    return std::nullopt;
}

asio::awaitable<http::Response> update_ytdlp(SharedContext context, http::Request&) {
    const auto tools_dir = user_tools_dir();
    if (tools_dir.empty()) {
        co_return http::error_response(500, "There is no home folder to install yt-dlp in.");
    }
    if (!context->health.begin_update()) {
        co_return http::error_response(409, "yt-dlp is already being updated.");
    }
    auto release = latest_ytdlp_release(process_search_path(), tools_dir);
    auto task_id = context->tasks.new_task();
    Job job{context, task_id, WorkFolder{"harvelo-"}, "Could not update yt-dlp."};
    auto work = run_ytdlp_update(std::move(job), std::move(release));
    co_await start_job(std::move(work));
    co_return http::json_response(http::bhttp::status::ok, {{"taskId", std::move(task_id)}});
}

}  // namespace harvelo
