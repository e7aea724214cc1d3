#include "jobs/deno_update.hpp"

#include <utility>

#include "jobs/job.hpp"
#include "jobs/release_progress.hpp"
#include "jobs/start_job.hpp"
#include "lifecycle/blocking_work.hpp"
#include "tools/tool_check_cache.hpp"
#include "tools/tool_probes.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;

// The download counts for this much of the task; unpacking, checking and installing for the
// rest.
constexpr std::uint8_t download_scale = 90;

// Installs the checked program and keeps what its check found as the findings of the installed
// file, so that a later start does not run it again.
std::expected<void, std::string> install_and_keep(const ServiceContext& context,
                                                  const std::filesystem::path& file,
                                                  const DenoRelease& release,
                                                  const RuntimeFindings& found) {
    auto installed = install_deno(file, release.target);
    if (!installed) return installed;
    if (const auto stamp = stamp_of(release.target)) {
        context.tool_checks.keep(*stamp, RuntimeFindings{"deno", release.target, found.version});
    }
    return installed;
}

struct EndUpdate {
    const ToolHealth& health;
    ~EndUpdate() { health.end_update(UpdatedTool::deno); }
};

// Downloads, checks and installs the release; the update counts as running until this ends.
asio::awaitable<void> run_deno_update(Job job, DenoRelease release) {
    const EndUpdate end_update{job.context().health};
    if (!job.create_folder()) co_return;
    const auto zip = job.folder() / release.asset;
    const auto downloaded = co_await run_blocking([&] {
        return download_checked_deno(release, zip, ReleaseProgress{job.task(), download_scale});
    });
    if (!downloaded) co_return job.fail(downloaded.error());
    job.task().report({.phase = "download", .progress = 93});
    const auto file = job.folder() / "deno";
    const auto unpacked = co_await run_blocking([&] { return unpack_deno(zip, file); });
    if (!unpacked) co_return job.fail(unpacked.error());
    job.task().report({.phase = "download", .progress = 96});
    // The program is the one the project published; it must also run here before it replaces
    // the Deno that works today.
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    std::string name = "deno";
    const auto found = co_await probe_runtime(std::move(name), file);
    if (found.version.empty())
        co_return job.fail("The downloaded Deno did not run; nothing was changed.");
    if (job.stopped()) co_return job.cancel();
    const auto installed = co_await run_blocking(
        [&] { return install_and_keep(job.context(), file, release, found); });
    if (!installed) co_return job.fail(installed.error());
    job.context().health.set_installed_deno(
        RuntimeFindings{"deno", release.target, found.version, true});
    job.succeed();
}

}  // namespace

asio::awaitable<void> start_deno_update(SharedContext context, std::string task_id,
                                        WorkFolder folder, DenoRelease release) {
    return start_job(std::move(context), std::move(task_id), std::move(folder),
                     "Could not install Deno; nothing was changed.", run_deno_update,
                     std::move(release));
}

}  // namespace harvelo
