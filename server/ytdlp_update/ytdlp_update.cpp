/*
 * Installs the newest yt-dlp into the user's tools folder as a task the page can follow.
 * update_ytdlp claims the update, makes the task and starts run_ytdlp_update, which waits for
 * install_release and marks the task done or failed. install_release downloads into a work folder,
 * compares the SHA-256 sum, runs the new file once and only then moves it over the old one and
 * tells the tools and the health record. UpdateProgress links the download to the task in both
 * directions, carrying figures out and a cancellation back in.
 */
#include "ytdlp_update.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "../downloads/move_file.hpp"
#include "../jobs.hpp"
#include "../lifecycle/blocking_work.hpp"
#include "../lifecycle/work_folder.hpp"
#include "../paths.hpp"
#include "../text.hpp"
#include "../tool_health/tool_probes.hpp"
#include "../ytdlp/ytdlp.hpp"
#include "fetch.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// download_checked adds a slash and the file name, so the address ends without one.
constexpr auto official_release = "https://github.com/yt-dlp/yt-dlp/releases/latest/download";
// 256 shifted left by 20 bits is 268435456 bytes, or 256 MiB; the sums file below gets 1 MiB.
// fetch gives up on anything larger.
constexpr std::uint64_t max_release_bytes = 256ull << 20;
constexpr std::uint64_t max_sums_bytes = 1ull << 20;
// The download counts for this much of the task; checking and installing for the rest.
constexpr std::uint8_t download_scale = 90;
constexpr auto meta_interval = std::chrono::milliseconds{200};

// Mirrors the download in the task, at most every 200 ms, and stops it once the task is aborted.
class UpdateProgress {
  public:
    UpdateProgress(TaskRegistry& tasks, std::string task_id)
        : tasks_{tasks}, task_id_{std::move(task_id)} {}

    // The cancellation is looked at before the 200 ms limit, so it takes effect on the next call
    // even when nothing is due to be shown. Returning false makes fetch end with "cancelled".
    bool operator()(const FetchProgress& progress) {
        if (tasks_.is_cancelled(task_id_)) return false;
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
        // The speed is the average since start_, not the current rate; the floor of 0.001 seconds
        // avoids dividing by zero.
        const auto speed =
            size_text(static_cast<std::uint64_t>(received / std::max(seconds, 0.001))) + "/s";
        std::optional<std::string> total;
        // Half of a known total is 50 percent of the download and so 45 of the task. Without a
        // total the task's percentage stays put and only the speed and byte count move.
        if (progress.total) {
            total = size_text(*progress.total);
            const double percent = 100.0 * received / static_cast<double>(*progress.total);
            tasks_.set_progress(task_id_, scaled_percent(percent, download_scale));
        }
        tasks_.set_task_meta(task_id_, "download", speed, size_text(progress.received), total,
                             std::nullopt);
    }

    TaskRegistry& tasks_;
    std::string task_id_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

// Downloads the release's sums and its file into `file`, and checks the file against its sum.
std::expected<void, std::string> download_checked(const YtdlpRelease& release, const fs::path& file,
                                                  UpdateProgress progress) {
    // The sums come first, so a release that does not list the asset is refused before the large
    // download starts.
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
    // expected holds a value by now, so a file that could not be read, for which sha256_of_file
    // gives nothing, counts as a mismatch too.
    if (sha256_of_file(file) != expected) {
        return std::unexpected(
            "The downloaded yt-dlp does not match its published SHA-256 sum; nothing was "
            "changed.");
    }
    return {};
}

// Puts the checked file in place as the user's yt-dlp, replacing any earlier one at once.
std::expected<void, std::string> install(const fs::path& file, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // Both steps report through ec, and the move is tried only when the folder exists.
    if (!ec) {
        if (auto moved = move_file(file, target); !moved) ec = moved.error();
    }
    if (ec) return std::unexpected("Could not install yt-dlp: " + ec.message() + ".");
    return {};
}

// Ends the update from a destructor, so each early co_return and an exception release it as well.
struct EndUpdate {
    const ToolHealth& health;
    ~EndUpdate() { health.end_update(); }
};

// Downloads, checks and installs the release; the update counts as running until this ends.
asio::awaitable<std::expected<void, std::string>> install_release(SharedContext context,
                                                                  const std::string& task_id,
                                                                  YtdlpRelease release) {
    // Declared first and therefore destroyed last, after the work folder object.
    const EndUpdate end_update{context->health};
    TaskRegistry& tasks = context->tasks;
    const auto fail = [](std::string message) { return std::unexpected(std::move(message)); };
    WorkFolder folder{"harvelo-"};
    if (!folder.create()) co_return fail("Failed to create temp dir.");
    const auto file = folder / release.asset;
    const auto downloaded = co_await run_blocking([&] {
        return download_checked(release, file, UpdateProgress{tasks, task_id});
    });
    // Asked before the download's own result, so an aborted task reads "Update cancelled." rather
    // than a failed download. This is the last such check; past it the update runs to its end.
    if (tasks.is_cancelled(task_id)) co_return fail("Update cancelled.");
    if (!downloaded) co_return fail(downloaded.error());
    tasks.set_progress(task_id, 95);
    // The file is the one the project published; it must also run here before it replaces
    // the yt-dlp that works today.
    std::error_code ec;
    // fetch_to_file creates the file with mode 0600, so it needs the execute bit before the probe
    // can start it.
    fs::permissions(file, fs::perms{0755}, ec);
    const auto found = co_await probe_ytdlp(file);
    if (!found.version) co_return fail("The downloaded yt-dlp did not run; nothing was changed.");
    const auto installed = co_await run_blocking([&] { return install(file, release.target); });
    if (!installed) co_return fail(installed.error());
    // Done after the move has succeeded, so a failed install leaves both records on the earlier
    // yt-dlp. The version comes from the probe above, as the moved file is the one that was
    // probed.
    context->tools.replace_ytdlp(release.target);
    context->health.set_ytdlp({release.target, found.version});
    co_return std::expected<void, std::string>{};
}

// The task ends only once the update has ended: whoever sees it end sees no update running.
asio::awaitable<void> run_ytdlp_update(SharedContext context, std::string task_id,
                                       YtdlpRelease release) {
    // task_id is passed by reference; it lives in this coroutine's frame, which stays alive across
    // the wait.
    const auto outcome = co_await install_release(context, task_id, std::move(release));
    if (outcome) {
        context->tasks.set_done(task_id, std::nullopt);
    } else {
        context->tasks.set_error(task_id, outcome.error());
    }
}

}  // namespace

YtdlpRelease latest_ytdlp_release(std::string_view search_path, const fs::path& tools_dir) {
    // The asset "yt-dlp" needs a Python interpreter, while "yt-dlp_linux" brings its own. Either
    // one is installed under the name "yt-dlp".
    YtdlpRelease release{official_release, false,
                         find_on_path("python3", search_path) ? "yt-dlp" : "yt-dlp_linux",
                         tools_dir / "yt-dlp"};
    // A non-empty variable replaces the address for both the sums and the file, and also permits
    // plain http.
    if (const char* address = std::getenv("HARVELO_YTDLP_RELEASE_URL");
        address != nullptr && *address != '\0') {
        release.base_url = address;
        release.allow_http = true;
    }
    return release;
}

// Reads lines of 64 hex digits, a space, an optional second space or "*", then the name. The first
// line with exactly this name decides: "yt-dlp" does not match "yt-dlp_linux", and a listed sum
// that is not hex gives nothing.
std::optional<std::string> published_sha256(std::string_view sums, std::string_view name) {
    while (!sums.empty()) {
        const auto end = sums.find('\n');
        auto line = sums.substr(0, end);
        sums = end == std::string_view::npos ? std::string_view{} : sums.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // 66 is the shortest line worth reading: 64 digits, the space and at least one more
        // character. The test also keeps the index 64 within the line.
        if (line.size() < 66 || line[64] != ' ') continue;
        auto listed = line.substr(65);
        if (listed.starts_with(' ') || listed.starts_with('*')) listed.remove_prefix(1);
        if (listed != name) continue;
        // Lowercase, because the result is compared with the digits sha256_of_file writes.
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
    // Claimed only after the folder check, whose early return would otherwise leave the update
    // marked as running. EndUpdate in install_release gives it up again.
    if (!context->health.begin_update()) {
        co_return http::error_response(409, "yt-dlp is already being updated.");
    }
    const char* path = std::getenv("PATH");
    // A string_view cannot be made from a null pointer, so an unset PATH becomes an empty search
    // path.
    auto release = latest_ytdlp_release(path != nullptr ? path : "", tools_dir);
    auto task_id = context->tasks.new_task();
    // The job gets its own copy of the id, since the answer below moves this one away.
    co_await spawn_job(run_ytdlp_update(context, task_id, std::move(release)), context->tasks,
                       task_id, "Could not update yt-dlp.");
    co_return http::json_response(http::bhttp::status::ok, {{"taskId", std::move(task_id)}});
}

}  // namespace harvelo
