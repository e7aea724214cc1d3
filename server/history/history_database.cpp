/*
 * Stores the saved files in SQLite and reads them back. open makes one attempt through try_open,
 * which prepares the file, migrates the schema, compiles the three statements and switches to WAL;
 * if that fails for a reason other than a lock, the file is moved aside and a second attempt
 * starts a new one. insert, select and remove then reuse the compiled statements, each resetting
 * its own before it returns. Because statements and connection are shared between calls, calls
 * must not overlap.
 */
#include "history/history_database.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <ctime>
#include <limits>

#include "base/log.hpp"
#include "history/history_schema.hpp"
#include "sys/private_dir.hpp"
#include "sys/system_error.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

// The numbers match the binds in insert. No id is given, so SQLite picks one above the largest
// present; after the newest row is removed, its id can therefore be used again.
constexpr std::string_view insert_sql =
    "INSERT INTO saved_files (source, title, format, path, size, duration, saved_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// By id, the order of the saves: a clock set back does not reorder them.
constexpr std::string_view select_sql =
    "SELECT id, source, title, format, path, size, duration, "
    "strftime('%Y-%m-%dT%H:%M:%SZ', saved_at, 'unixepoch') FROM saved_files "
    "WHERE title LIKE ?1 ESCAPE '\\' AND (?2 = '' OR source = ?2) ORDER BY id DESC LIMIT ?3";
constexpr std::string_view remove_sql = "DELETE FROM saved_files WHERE id = ?1";

// LIKE's pattern for titles that contain `text`: its own '%', '_' and escape character taken
// literally.
std::string contains_pattern(std::string_view text) {
    std::string pattern = "%";
    for (const char c : text) {
        // A search for "50%_a" becomes "%50\%\_a%"; an empty one becomes "%%", which matches every
        // title.
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// SQLite's integers are signed, so a value above 2^63 - 1 is stored as that maximum instead of
// wrapping to a negative number.
std::int64_t as_column(std::uint64_t value) {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(value, most));
}

// The way back from as_column: a negative number in the file reads as 0, not as a huge unsigned
// value.
std::uint64_t from_column(sqlite3_stmt* statement, int column) {
    return static_cast<std::uint64_t>(
        std::max<sqlite3_int64>(0, sqlite3_column_int64(statement, column)));
}

// Sixteen characters, such as 19700101T000000Z for time 0, without colons, for use in a file name.
// gmtime_r fills the local `parts`, so no static buffer is shared between threads.
std::string utc_stamp() {
    const auto now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    return stamp;
}

// Whether `code` says that another connection held a lock past the busy timeout.
bool is_lock(int code) {
    // Extended result codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, SQLITE_BUSY.
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::string describe(const fs::path& file, const sqlite::Failure& failure) {
    return "The history " + file.string() + " cannot be used: " + failure.message;
}

// The folder made private to the user and the file made with mode 0600 when missing: SQLite
// gives its -wal and -shm files the mode of the database's file.
std::expected<void, std::string> prepare_file(const fs::path& file) {
    std::error_code ignored;
    // Only the folders above the history's own are made here; that one is left to
    // ensure_private_dir, whose error is the one reported.
    fs::create_directories(file.parent_path().parent_path(), ignored);
    if (auto folder = ensure_private_dir(file.parent_path()); !folder) {
        return std::unexpected("The history's folder " + file.parent_path().string() +
                               " cannot be used: " + system_error_text(folder.error().value()));
    }
    // O_EXCL leaves an existing file untouched. The result is not checked, as sqlite3_open_v2 then
    // reports a file that cannot be used. A new file is empty, which SQLite takes as an empty
    // database of version 0.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return {};
}

// Moves the file and the journals SQLite keeps beside it aside under one new name; false when
// the file itself could not be moved.
bool move_aside(const fs::path& file) {
    const auto aside = file.string() + ".corrupt-" + utc_stamp();
    std::error_code ec;
    fs::rename(file, aside, ec);
    if (ec) {
        log_line("The history " + file.string() + " could not be moved aside: " + ec.message());
        return false;
    }
    // A journal left under the old name could be taken by SQLite as belonging to the new database.
    // Those that do not exist simply fail to be renamed, hence the ignored error.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::error_code ignored;
        fs::rename(file.string() + suffix, aside + suffix, ignored);
    }
    log_line("The history was moved to " + aside + "; a new one is started.");
    return true;
}

}  // namespace

std::expected<HistoryDatabase, HistoryDatabase::OpenFailure> HistoryDatabase::try_open(
    const fs::path& file, std::chrono::milliseconds busy_timeout) {
    const auto failed = [&file](const sqlite::Failure& failure) {
        return std::unexpected(OpenFailure{describe(file, failure), is_lock(failure.code)});
    };
    if (auto prepared = prepare_file(file); !prepared) {
        // `locked` keeps its default of false, so open treats a folder that cannot be used as a
        // lasting failure, not as one to try again.
        return std::unexpected(OpenFailure{prepared.error()});
    }
    HistoryDatabase database;
    sqlite3* connection = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    const int code = sqlite3_open_v2(file.c_str(), &connection, flags, nullptr);
    // SQLite usually hands out a handle even when opening fails, and it has to be closed, so the
    // connection is given its owner before the code is looked at.
    database.connection_.reset(connection);
    if (code != SQLITE_OK) return failed(sqlite::failure_of(connection, code));
    sqlite3_busy_timeout(connection, static_cast<int>(busy_timeout.count()));
    // The schema is checked and the statements compiled before anything else is written, so that
    // a file that is not this history is moved aside as it was.
    const auto schema = migrate(connection, history_migrations());
    if (schema.state == SchemaState::unknown_version) {
        return std::unexpected(OpenFailure{"The history " + file.string() +
                                           " has a schema version this program does not know."});
    }
    if (schema.state == SchemaState::failed) return failed(schema.failure);
    std::optional<sqlite::Failure> failure;
    database.insert_ = sqlite::prepare(connection, insert_sql, failure);
    database.select_ = sqlite::prepare(connection, select_sql, failure);
    database.remove_ = sqlite::prepare(connection, remove_sql, failure);
    // Reached only when all three statements compiled. The journal mode is kept in the file
    // itself, so this changes the database.
    if (!failure) failure = sqlite::execute(connection, "PRAGMA journal_mode=WAL");
    if (failure) return failed(*failure);
    return database;
}

std::expected<HistoryDatabase, Unopened> HistoryDatabase::open(
    const fs::path& file, std::chrono::milliseconds busy_timeout) {
    auto database = try_open(file, busy_timeout);
    if (database) return std::move(*database);
    log_line(database.error().message);
    // Returns before the file could be moved: a database in use by another connection must stay
    // where it is.
    if (database.error().locked) return std::unexpected(Unopened::locked);
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling one counts as existing and is itself
    // moved. When there is nothing to move, a second try is skipped.
    if (fs::exists(fs::symlink_status(file, ec)) && move_aside(file)) {
        // The first attempt's connection is already gone here, as try_open destroys its unfinished
        // database when it returns an error.
        database = try_open(file, busy_timeout);
        if (database) return std::move(*database);
        log_line(database.error().message);
        if (database.error().locked) return std::unexpected(Unopened::locked);
    }
    log_line("The history is off: saved files are not recorded.");
    return std::unexpected(Unopened::off);
}

WriteEnd HistoryDatabase::insert(std::span<const RecordedFile> rows) {
    sqlite3* connection = connection_.get();
    // IMMEDIATE takes the write lock at once, so another writer is met here, before any row. A
    // failure skips both the loop and the COMMIT.
    auto failure = sqlite::execute(connection, "BEGIN IMMEDIATE");
    auto* statement = insert_.get();
    for (auto row = rows.begin(); !failure && row != rows.end(); ++row) {
        // SQLite refuses to bind to a statement that has been stepped and not reset.
        sqlite3_reset(statement);
        const auto& file = row->file;
        sqlite::bind_text(statement, 1, file.source);
        sqlite::bind_text(statement, 2, file.title);
        sqlite::bind_text(statement, 3, file.format);
        sqlite::bind_text(statement, 4, file.path);
        sqlite3_bind_int64(statement, 5, as_column(file.size));
        if (file.duration) {
            sqlite3_bind_int64(statement, 6, as_column(*file.duration));
        } else {
            // Bindings survive a reset, so without this a file of unknown duration would get the
            // duration of the row before it.
            sqlite3_bind_null(statement, 6);
        }
        sqlite3_bind_int64(statement, 7, row->saved_at);
        if (const int code = sqlite3_step(statement); code != SQLITE_DONE) {
            failure = sqlite::failure_of(connection, code);
        }
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (!failure) failure = sqlite::execute(connection, "COMMIT");
    // A failure at any step, COMMIT included, goes on to the ROLLBACK, so that no transaction
    // stays open on the connection. If BEGIN itself failed there is nothing to roll back, and that
    // error is ignored.
    if (!failure) return WriteEnd::written;
    (void)sqlite::execute(connection, "ROLLBACK");
    log_line("The history could not record " + std::to_string(rows.size()) +
             " saved files: " + failure->message);
    return is_lock(failure->code) ? WriteEnd::locked : WriteEnd::failed;
}

std::optional<std::vector<HistoryEntry>> HistoryDatabase::select(std::string_view title_query,
                                                                 std::string_view source,
                                                                 std::size_t limit) {
    auto* statement = select_.get();
    // Kept in a local because the statement may refer to its text until the bindings are cleared
    // below.
    const auto pattern = contains_pattern(title_query);
    sqlite::bind_text(statement, 1, pattern);
    sqlite::bind_text(statement, 2, source);
    sqlite3_bind_int64(statement, 3, static_cast<sqlite3_int64>(limit));
    std::vector<HistoryEntry> entries;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        HistoryEntry entry;
        entry.id = sqlite3_column_int64(statement, 0);
        entry.file.source = sqlite::column_text(statement, 1);
        entry.file.title = sqlite::column_text(statement, 2);
        entry.file.format = sqlite::column_text(statement, 3);
        entry.file.path = sqlite::column_text(statement, 4);
        entry.file.size = from_column(statement, 5);
        // SQLite reads NULL as the integer 0, so the type is asked first to keep an unknown
        // duration apart from one of 0 seconds.
        if (sqlite3_column_type(statement, 6) != SQLITE_NULL) {
            entry.file.duration = from_column(statement, 6);
        }
        entry.saved_at = sqlite::column_text(statement, 7);
        entries.push_back(std::move(entry));
    }
    std::optional<sqlite::Failure> failure;
    // The error is taken before the reset, since later calls can replace the connection's last
    // error. The rows read until then are dropped: the caller gets the whole answer or nothing.
    if (code != SQLITE_DONE) failure = sqlite::failure_of(connection_.get(), code);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (!failure) return entries;
    log_line("The history could not be read: " + failure->message);
    return std::nullopt;
}

bool HistoryDatabase::remove(std::int64_t id) {
    auto* statement = remove_.get();
    sqlite3_bind_int64(statement, 1, id);
    const int code = sqlite3_step(statement);
    if (code != SQLITE_DONE) {
        log_line("The history could not remove an entry: " +
                 sqlite::failure_of(connection_.get(), code).message);
    }
    sqlite3_reset(statement);
    // sqlite3_changes tells the count of the last statement that completed, so after a failure it
    // could be that of an earlier one; hence the code is tested first. An unknown id completes
    // with 0 changes and gives false.
    return code == SQLITE_DONE && sqlite3_changes(connection_.get()) > 0;
}

}  // namespace harvelo
