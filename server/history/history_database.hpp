#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/saved_file.hpp"
#include "history/sqlite.hpp"

namespace harvelo {

// Why the history's file is not open: another connection holds its lock (try again later; the
// file is left as it is), or it cannot be used at all (the history is off).
enum class Unopened { locked, off };

// How a write of rows ended: written, held up by another connection's lock past the timeout
// (nothing written; try again later), or failed otherwise (nothing written).
enum class WriteEnd { written, locked, failed };

// One connection to the history's SQLite file, with its statements compiled once. Not safe from
// several threads at once: its owner guards it.
class HistoryDatabase {
  public:
    // Opens `file` (made with mode 0600 when missing, in a folder made private to the user) in
    // WAL mode, waiting up to `busy_timeout` for a lock another connection holds, and brings its
    // schema to the current version. A file that cannot be opened or read as this history (not
    // SQLite, damaged, of a version this program does not know, locked for longer than the
    // read-only) is moved aside as "<file>.corrupt-<UTC time>", with its -wal and -shm files, and
    // a new one is made; one locked by another connection for longer than the timeout is left as
    // it is: a lock is no damage. Each failure is a line in the log. `off` when even a new file
    // cannot be used.
    static std::expected<HistoryDatabase, Unopened> open(const std::filesystem::path& file,
                                                         std::chrono::milliseconds busy_timeout);

    // Writes the rows in one transaction; how it ended, with a line in the log when it failed.
    [[nodiscard]] WriteEnd insert(std::span<const RecordedFile> rows);
    // Entries whose title contains `title_query` (ignoring ASCII case; all for an empty one) and
    // whose source is exactly `source` (any for an empty one), newest first, at most `limit`;
    // nothing, with a line in the log, when they could not be read.
    std::optional<std::vector<HistoryEntry>> select(std::string_view title_query,
                                                    std::string_view source, std::size_t limit);
    // Whether a row with this id was there and is gone.
    bool remove(std::int64_t id);

  private:
    HistoryDatabase() = default;
    // Why a file could not be opened, and whether a lock was the cause.
    struct OpenFailure {
        std::string message;
        bool locked = false;
    };
    // The database at `file` ready for use, or why it is not.
    static std::expected<HistoryDatabase, OpenFailure> try_open(
        const std::filesystem::path& file, std::chrono::milliseconds busy_timeout);

    sqlite::Connection connection_;
    sqlite::Statement insert_;
    sqlite::Statement select_;
    sqlite::Statement remove_;
};

}  // namespace harvelo
