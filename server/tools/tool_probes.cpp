/*
 * Asks the outside tools what they are by running them as child processes, and reports the answers
 * to the shared health record. `start_tool_probes` spawns three independent coroutines: ffmpeg,
 * yt-dlp and the JavaScript runtimes. Each first looks in the cache under the file's stamp, runs
 * the tool only when nothing is kept, and stores its result once finished. All runs go through
 * `output_of`, which turns a failed run into a missing value.
 */
#include "tools/tool_probes.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <system_error>

#include "process/run_capture.hpp"
#include "tools/tool_paths.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
using SharedCache = std::shared_ptr<const ToolCheckCache>;
using SharedHealth = std::shared_ptr<const ToolHealth>;

// What the tool wrote on standard output when it ran and ended with `expected_code`.
asio::awaitable<std::optional<std::string>> output_of(Command command, ProbeRuns runs,
                                                      std::optional<int> expected_code = 0) {
    command.priority = runs.priority;
    // A version or a list of encoders: a few kilobytes.
    const auto ran = co_await run_capture(std::move(command),
                                          {.seconds = runs.seconds, .stdout_bytes = 1024 * 1024});
    // An empty `expected_code` accepts any exit status: a run that ends with 1 gives no text under
    // the default of 0, but its output under `std::nullopt`.
    if (!ran || (expected_code && ran->code != *expected_code)) co_return std::nullopt;
    co_return ran->stdout_text;
}

// The findings `cache` kept for this very ffmpeg, else those of a run, which the cache then keeps.
asio::awaitable<FfmpegFindings> check_ffmpeg(SharedCache cache, std::filesystem::path ffmpeg,
                                             ProbeRuns runs) {
    // The stamp is read before the run, so the findings are filed under the file as it was before
    // it was asked. Without a stamp the cache is neither read nor written, and the tool runs each
    // time.
    const auto stamp = stamp_of(ffmpeg);
    if (auto kept = stamp ? cache->ffmpeg(ffmpeg, *stamp) : std::nullopt) co_return *kept;
    auto found = co_await probe_ffmpeg(std::move(ffmpeg), runs);
    if (stamp) cache->keep(*stamp, found);
    co_return found;
}

// The same for yt-dlp.
asio::awaitable<YtdlpFindings> check_ytdlp(SharedCache cache, std::filesystem::path ytdlp,
                                           ProbeRuns runs) {
    const auto stamp = stamp_of(ytdlp);
    if (auto kept = stamp ? cache->ytdlp(ytdlp, *stamp) : std::nullopt) co_return *kept;
    auto found = co_await probe_ytdlp(std::move(ytdlp), runs);
    if (stamp) cache->keep(*stamp, found);
    co_return found;
}

}  // namespace

asio::awaitable<FfmpegFindings> probe_ffmpeg(std::filesystem::path ffmpeg, ProbeRuns runs) {
    // The path is copied, not moved, because both commands below still need it.
    FfmpegFindings found{ffmpeg, std::nullopt, std::nullopt};
    if (const auto text =
            co_await output_of(new_cmd(ffmpeg, ChildJob::media).arg("-version"), runs)) {
        found.version = first_line(*text);
    }
    // This run does not depend on the one above: either can fail and leave only its own member
    // missing. Each has the full time limit, so with the default of 10 seconds the two together
    // may take up to 20.
    if (const auto listing = co_await output_of(
            new_cmd(ffmpeg, ChildJob::media).arg("-hide_banner").arg("-encoders"), runs)) {
        found.encoders = encoder_names(*listing);
    }
    co_return found;
}

asio::awaitable<YtdlpFindings> probe_ytdlp(std::filesystem::path ytdlp, ProbeRuns runs) {
    YtdlpFindings found{ytdlp, std::nullopt};
    if (const auto text = co_await output_of(new_cmd(ytdlp).arg("--version"), runs)) {
        // A run that succeeds but prints an empty first line leaves the version missing, just as a
        // failed run does.
        if (auto version = first_line(*text); !version.empty()) found.version = std::move(version);
    }
    co_return found;
}

asio::awaitable<RuntimeFindings> probe_runtime(std::string name, std::filesystem::path path,
                                               ProbeRuns runs) {
    // QuickJS tells its version only in its help text, and may end that with status 1.
    const bool quickjs = name == "qjs";
    const auto text = co_await output_of(new_cmd(path).arg(quickjs ? "--help" : "--version"), runs,
                                         quickjs ? std::nullopt : std::optional<int>{0});
    // A runtime that fails to answer is still returned, with an empty version, so it stays listed
    // as found.
    co_return RuntimeFindings{std::move(name), std::move(path),
                              text ? version_number(first_line(*text)) : std::string{}};
}

asio::awaitable<std::vector<RuntimeFindings>> probe_runtimes(std::string search_path,
                                                             SharedCache cache, ProbeRuns runs,
                                                             std::filesystem::path user_dir) {
    std::vector<RuntimeFindings> found;
    // The result follows this order and holds at most one entry per name; a name found nowhere is
    // left out.
    for (const std::string name : {"deno", "node", "qjs"}) {
        // The Deno installed through the program comes before any on PATH.
        const auto installed = name == "deno" && !user_dir.empty()
                                   ? find_on_path(name, user_dir.string())
                                   : std::nullopt;
        // The folder of installed tools was searched as a one-folder PATH value, so its Deno
        // passed the same checks as one found on PATH. When it is refused or absent, the search
        // falls back to `search_path`.
        const auto path = installed ? installed : find_on_path(name, search_path);
        if (!path) continue;
        const auto stamp = stamp_of(*path);
        if (auto kept = stamp ? cache->runtime(name, *path, *stamp) : std::nullopt) {
            found.push_back(std::move(*kept));
        } else {
            found.push_back(co_await probe_runtime(name, *path, runs));
            if (stamp) cache->keep(*stamp, found.back());
        }
        // Set for kept and fresh findings alike, since it tells where the file was found this
        // time. It comes after `keep`, so the cache is given the entry before the flag is set.
        found.back().installed = installed.has_value();
    }
    co_return found;
}

void start_tool_probes(const asio::any_io_executor& executor, ProbeTargets targets, ToolPaths tools,
                       std::string search_path, ProbeRuns runs) {
    // The lambda captures nothing and takes all it needs as parameters: those live in the
    // coroutine's frame, whereas captures would go with the temporary lambda while the coroutine
    // still runs. The shared pointers keep the health record and the cache alive until the probe
    // ends.
    asio::co_spawn(
        asio::make_strand(executor),
        [](SharedHealth health, SharedCache cache, std::filesystem::path ffmpeg,
           ProbeRuns runs) -> asio::awaitable<void> {
            health->set_ffmpeg(co_await check_ffmpeg(std::move(cache), std::move(ffmpeg), runs));
        }(targets.health, targets.cache, std::move(tools.ffmpeg), runs),
        asio::detached);
    asio::co_spawn(
        asio::make_strand(executor),
        [](SharedHealth health, SharedCache cache, std::filesystem::path ytdlp,
           ProbeRuns runs) -> asio::awaitable<void> {
            health->set_ytdlp(co_await check_ytdlp(std::move(cache), std::move(ytdlp), runs));
        }(targets.health, targets.cache, std::move(tools.ytdlp), runs),
        asio::detached);
    // Only this last coroutine takes `targets` by move; the two above copy the pointers because
    // they are still needed here. The runtimes are probed one after another within it, so their
    // list appears in the health record only when the last one is done.
    asio::co_spawn(
        asio::make_strand(executor),
        [](SharedHealth health, SharedCache cache, std::string search_path,
           ProbeRuns runs) -> asio::awaitable<void> {
            // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
            auto user_dir = user_tools_dir();
            health->set_runtimes(co_await probe_runtimes(std::move(search_path), std::move(cache),
                                                         runs, std::move(user_dir)));
        }(std::move(targets.health), std::move(targets.cache), std::move(search_path), runs),
        asio::detached);
}

}  // namespace harvelo
