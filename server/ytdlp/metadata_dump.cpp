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
#include "process/turn_queue.hpp"
#include "sys/paths.hpp"
#include "ytdlp/failure_reason.hpp"
#include "ytdlp/slim_dump.hpp"
#include "ytdlp/ytdlp.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

constexpr std::uint64_t time_limit_seconds = 90;
constexpr std::size_t runs_at_once = 3;

TurnQueue& metadata_turns() {
    // Never destroyed: handlers on threads that are not joined may still give their turns back.
    static auto* const turns = new TurnQueue{runs_at_once};
    return *turns;
}

// A file of this user's with no name: nothing is left of it once its descriptor is closed. Where
// the file system has no unnamed files, a named one is made and its name removed at once.
UniqueFd unnamed_file() {
    const auto folder = system_temp_dir();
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

// Reads the dump on the blocking pool, one at a time: a parse holds the longest string of its
// dump, which can be most of it.
asio::awaitable<std::optional<json>> read_dump_in_turn(UniqueFd file) {
    static auto* const one_at_a_time =
        new asio::strand<asio::thread_pool::executor_type>{blocking_pool().get_executor()};
    co_return co_await asio::co_spawn(
        *one_at_a_time,
        [file = std::move(file)]() mutable -> asio::awaitable<std::optional<json>> {
            co_return read_dump(std::move(file));
        },
        asio::use_awaitable);
}

// A run that could not start, or ended in failure: logged with what yt-dlp said last.
DumpError failed_run(const std::string& link,
                     const std::expected<CapturedOutput, std::string>& output) {
    RunEnd end{std::unexpected(output ? std::string{} : output.error()), {}};
    if (output) end = RunEnd{output->code, output->stderr_text};
    log_line(failure_entry("The metadata of " + link, "yt-dlp", end));
    return DumpError{DumpFailure::not_run, ytdlp_failure_reason(end.stderr_tail)};
}

}  // namespace

asio::awaitable<std::expected<json, DumpError>> metadata_dump(std::filesystem::path ytdlp,
                                                              std::string link) {
    const auto turn = co_await metadata_turns().wait_for_turn();
    UniqueFd answer = unnamed_file();
    if (answer.get() < 0) co_return std::unexpected(DumpError{DumpFailure::not_run});
    const auto output = co_await run_capture(
        metadata_command(ytdlp, link),
        {.seconds = time_limit_seconds, .stdout_bytes = max_dump_bytes}, answer.get());
    if (!output && output.error() == output_too_large) {
        co_return std::unexpected(DumpError{DumpFailure::too_large});
    }
    if (!output || output->code != 0) co_return std::unexpected(failed_run(link, output));
    auto dump = co_await read_dump_in_turn(std::move(answer));
    if (!dump) co_return std::unexpected(DumpError{DumpFailure::not_json});
    co_return std::move(*dump);
}

}  // namespace harvelo
