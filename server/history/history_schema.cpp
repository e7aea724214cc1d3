#include "history/history_schema.hpp"

namespace harvelo {
namespace {

// Version 1: one row per saved file. `saved_at` is in unix seconds; `duration` in whole seconds,
// NULL when unknown.
constexpr std::string_view version_1 = R"(
CREATE TABLE saved_files (
    id INTEGER PRIMARY KEY,
    source TEXT NOT NULL,
    title TEXT NOT NULL,
    format TEXT NOT NULL,
    path TEXT NOT NULL,
    size INTEGER NOT NULL,
    duration INTEGER,
    saved_at INTEGER NOT NULL
);
)";

constexpr std::string_view migrations[] = {version_1};

std::optional<int> user_version(sqlite3* connection, std::optional<sqlite::Failure>& failure) {
    auto statement = sqlite::prepare(connection, "PRAGMA user_version", failure);
    if (!statement) return std::nullopt;
    const int code = sqlite3_step(statement.get());
    if (code != SQLITE_ROW) {
        failure = sqlite::failure_of(connection, code);
        return std::nullopt;
    }
    return sqlite3_column_int(statement.get(), 0);
}

// The outcome of one step: nothing more to do, a migration applied, or the version or failure
// that stops the migrations.
enum class Step { done, applied, unknown_version, failed };

// The step from version `found`: the next migration applied (not committed), or why none is.
Step step_from(sqlite3* connection, std::span<const std::string_view> known, int found,
               std::optional<sqlite::Failure>& failure) {
    if (found < 0 || static_cast<std::size_t>(found) > known.size()) return Step::unknown_version;
    if (static_cast<std::size_t>(found) == known.size()) return Step::done;
    std::string sql{known[static_cast<std::size_t>(found)]};
    sql.append(";PRAGMA user_version = ").append(std::to_string(found + 1));
    failure = sqlite::execute(connection, sql.c_str());
    return failure ? Step::failed : Step::applied;
}

// In one write transaction, so that two services opening the same new file do not both create
// its tables: reads the version, and applies the next migration when there is one.
Step migrate_one(sqlite3* connection, std::span<const std::string_view> known,
                 std::optional<sqlite::Failure>& failure) {
    if ((failure = sqlite::execute(connection, "BEGIN IMMEDIATE"))) return Step::failed;
    const auto found = user_version(connection, failure);
    auto step = found ? step_from(connection, known, *found, failure) : Step::failed;
    if (step == Step::applied && (failure = sqlite::execute(connection, "COMMIT"))) {
        step = Step::failed;
    }
    if (step != Step::applied) (void)sqlite::execute(connection, "ROLLBACK");
    return step;
}

}  // namespace

std::span<const std::string_view> history_migrations() { return migrations; }

SchemaCheck migrate(sqlite3* connection, std::span<const std::string_view> known) {
    std::optional<sqlite::Failure> failure;
    while (true) {
        switch (migrate_one(connection, known, failure)) {
            case Step::applied:
                continue;
            case Step::done:
                return {SchemaState::current, {}};
            case Step::unknown_version:
                return {SchemaState::unknown_version, {}};
            case Step::failed:
                break;
        }
        return {SchemaState::failed, failure ? std::move(*failure) : sqlite::Failure{}};
    }
}

}  // namespace harvelo
