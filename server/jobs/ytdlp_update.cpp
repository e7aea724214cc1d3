#include "jobs/ytdlp_update.hpp"

#include <sys/stat.h>

#include <utility>

#include "jobs/job.hpp"
#include "jobs/release_progress.hpp"
#include "jobs/start_job.hpp"
#include "lifecycle/blocking_work.hpp"
#include "tools/tool_check_cache.hpp"
#include "tools/tool_probes.hpp"
#include "ytdlp/ytdlp.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The download counts for this much of the task; checking and installing for the rest.
constexpr std::uint8_t download_scale = 90;

// Installs the checked file and keeps what its check found as the findings of the installed file,
// so that a later start neither runs it again nor takes an older yt-dlp's findings for it.
std::expected<void, std::string> install_and_keep(const ServiceContext& context,
                                                  const std::filesystem::path& file,
                                                  const std::filesystem::path& target,
                                                  const YtdlpFindings& found) {
    auto installed = install_ytdlp(file, target);
    if (!installed) return installed;
    if (const auto stamp = stamp_of(target)) context.tool_checks.keep(*stamp, found);
    return installed;
}

struct EndUpdate {
    const ToolHealth& health;
    ~EndUpdate() { health.end_update(UpdatedTool::ytdlp); }
};

// Downloads, checks and installs the release; the update counts as running until this ends.
asio::awaitable<void> run_ytdlp_update(Job job, YtdlpRelease release) {
    const EndUpdate end_update{job.context().health};
    if (!job.create_folder()) co_return;
    const auto file = job.folder() / release.asset;
    const auto downloaded = co_await run_blocking([&] {
        return download_checked(release, file, ReleaseProgress{job.task(), download_scale});
    });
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
    const auto installed = co_await run_blocking(
        [&] { return install_and_keep(job.context(), file, release.target, found); });
    if (!installed) co_return job.fail(installed.error());
    job.context().tools.replace_ytdlp(release.target);
    job.context().health.set_ytdlp({release.target, found.version});
    job.succeed();
}

}  // namespace

asio::awaitable<void> start_ytdlp_update(SharedContext context, std::string task_id,
                                         WorkFolder folder, YtdlpRelease release) {
    return start_job(std::move(context), std::move(task_id), std::move(folder),
                     "Could not update yt-dlp; nothing was changed.", run_ytdlp_update,
                     std::move(release));
}

}  // namespace harvelo
