#include "ytdlp/metadata_dump.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <memory>
#include <optional>

#include "base/fd.hpp"
#include "base/log.hpp"
#include "lifecycle/blocking_work.hpp"
#include "process/run_capture.hpp"
#include "sys/private_dir.hpp"
#include "ytdlp/failure_reason.hpp"
#include "ytdlp/slim_dump.hpp"
#include "ytdlp/ytdlp.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

constexpr std::uint64_t time_limit_seconds = 90;
// A file of this user's with no name: nothing is left of it once its descriptor is closed. Where
// the file system has no unnamed files, a named one is made and its name removed at once.
UniqueFd unnamed_file(const std::filesystem::path& folder) {
    if (!ensure_private_dir(folder)) return UniqueFd{};
    UniqueFd file{::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)};
    if (file.get() >= 0) return file;
    auto pattern = (folder / "harvelo-dump-XXXXXX").string();
    UniqueFd named{::mkostemp(pattern.data(), O_CLOEXEC)};
    if (named.get() >= 0) ::unlink(pattern.c_str());
    return named;
}

// The dump in `file`, read from its start.
std::optional<json> read_dump(UniqueFd file) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream{::fdopen(file.get(), "r"),
                                                                 &std::fclose};
    if (!stream) return std::nullopt;
    file.release();
    std::rewind(stream.get());
    return read_slim_dump(stream.get());
}

// A run that could not start, or ended in failure: logged with what yt-dlp said last.
DumpError failed_run(const std::string& link, LinkSite site,
                     const std::expected<CapturedOutput, std::string>& output) {
    RunEnd end{std::unexpected(output ? std::string{} : output.error()), {}};
    if (output) end = RunEnd{output->code, output->stderr_text};
    log_line(failure_entry("The metadata of " + link, "yt-dlp", end));
    return DumpError{DumpFailure::not_run, ytdlp_failure_reason(end.stderr_tail, site)};
}

}  // namespace

MetadataRuns::MetadataRuns(std::filesystem::path temp_folder)
    : temp_folder_{std::move(temp_folder)}, reading_{blocking_pool().get_executor()} {}

asio::awaitable<std::expected<json, DumpError>> MetadataRuns::dump(std::filesystem::path ytdlp,
                                                                   YtdlpOptions options,
                                                                   std::string link, LinkSite site,
                                                                   DumpKind kind,
                                                                   std::stop_token stop) {
    const auto turn = co_await turns_.wait_for_turn(stop);
    if (!turn) co_return std::unexpected(DumpError{DumpFailure::not_run});
    UniqueFd answer = unnamed_file(temp_folder_);
    if (answer.get() < 0) co_return std::unexpected(DumpError{DumpFailure::not_run});
    // Named, not temporaries: GCC 12 mishandles temporaries inside co_await expressions.
    auto command = kind == DumpKind::playlist ? playlist_command(ytdlp, options, link)
                                              : metadata_command(ytdlp, options, link);
    const CaptureLimits limits{.seconds = time_limit_seconds, .stdout_bytes = max_dump_bytes};
    const auto output =
        co_await run_capture(std::move(command), limits, answer.get(), std::move(stop));
    if (!output && output.error() == output_too_large) {
        co_return std::unexpected(DumpError{DumpFailure::too_large});
    }
    if (!output || output->code != 0) co_return std::unexpected(failed_run(link, site, output));
    auto dump = co_await read_in_turn(std::move(answer));
    if (!dump) co_return std::unexpected(DumpError{DumpFailure::not_json});
    co_return std::move(*dump);
}

// Reads a dump on the blocking pool, one at a time: a parse holds the longest string of its
// dump, which can be most of it.
asio::awaitable<std::optional<json>> MetadataRuns::read_in_turn(UniqueFd file) {
    // Named, not a temporary: GCC 12 destroys a temporary inside a co_await expression twice,
    // which closed the file's descriptor number a second time, under another run's feet.
    auto read = [file = std::move(file)]() mutable -> asio::awaitable<std::optional<json>> {
        co_return read_dump(std::move(file));
    };
    co_return co_await asio::co_spawn(reading_, std::move(read), asio::use_awaitable);
}

}  // namespace harvelo
