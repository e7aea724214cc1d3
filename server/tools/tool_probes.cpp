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

// What the tool wrote on standard output when it ran and ended with `expected_code`.
asio::awaitable<std::optional<std::string>> output_of(Command command,
                                                      std::optional<int> expected_code = 0) {
    // A version or a list of encoders: a few kilobytes.
    const auto ran = co_await run_capture(
        std::move(command), {.seconds = probe_time_limit_seconds, .stdout_bytes = 1024 * 1024});
    if (!ran || (expected_code && ran->code != *expected_code)) co_return std::nullopt;
    co_return ran->stdout_text;
}

}  // namespace

asio::awaitable<FfmpegFindings> probe_ffmpeg(std::filesystem::path ffmpeg) {
    FfmpegFindings found{ffmpeg, std::nullopt, std::nullopt};
    if (const auto text = co_await output_of(new_cmd(ffmpeg).arg("-version"))) {
        found.version = first_line(*text);
    }
    if (const auto listing =
            co_await output_of(new_cmd(ffmpeg).arg("-hide_banner").arg("-encoders"))) {
        found.encoders = encoder_names(*listing);
    }
    co_return found;
}

asio::awaitable<YtdlpFindings> probe_ytdlp(std::filesystem::path ytdlp) {
    YtdlpFindings found{ytdlp, std::nullopt};
    if (const auto text = co_await output_of(new_cmd(ytdlp).arg("--version"))) {
        if (auto version = first_line(*text); !version.empty()) found.version = std::move(version);
    }
    co_return found;
}

asio::awaitable<std::vector<RuntimeFindings>> probe_runtimes(std::string search_path) {
    // QuickJS tells its version only in its help text, and may end that with status 1.
    struct Runtime {
        std::string_view name;
        std::string_view version_option;
        std::optional<int> expected_code;
    };
    constexpr Runtime runtimes[] = {
        {"deno", "--version", 0}, {"node", "--version", 0}, {"qjs", "--help", std::nullopt}};
    std::vector<RuntimeFindings> found;
    for (const auto& runtime : runtimes) {
        const auto path = find_on_path(runtime.name, search_path);
        if (!path) continue;
        const auto text = co_await output_of(
            new_cmd(*path).arg(std::string{runtime.version_option}), runtime.expected_code);
        found.push_back({std::string{runtime.name}, *path,
                         text ? version_number(first_line(*text)) : std::string{}});
    }
    co_return found;
}

void start_tool_probes(const asio::any_io_executor& executor,
                       std::shared_ptr<const ToolHealth> health, ToolPaths tools,
                       std::string search_path) {
    using SharedHealth = std::shared_ptr<const ToolHealth>;
    asio::co_spawn(
        asio::make_strand(executor),
        [](SharedHealth health, std::filesystem::path ffmpeg) -> asio::awaitable<void> {
            health->set_ffmpeg(co_await probe_ffmpeg(std::move(ffmpeg)));
        }(health, std::move(tools.ffmpeg)),
        asio::detached);
    asio::co_spawn(
        asio::make_strand(executor),
        [](SharedHealth health, std::filesystem::path ytdlp) -> asio::awaitable<void> {
            health->set_ytdlp(co_await probe_ytdlp(std::move(ytdlp)));
        }(health, std::move(tools.ytdlp)),
        asio::detached);
    asio::co_spawn(
        asio::make_strand(executor),
        [](SharedHealth health, std::string search_path) -> asio::awaitable<void> {
            health->set_runtimes(co_await probe_runtimes(std::move(search_path)));
        }(std::move(health), std::move(search_path)),
        asio::detached);
}

}  // namespace harvelo
