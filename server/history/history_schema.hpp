#pragma once

#include <span>
#include <string>
#include <string_view>

#include "history/sqlite.hpp"

namespace harvelo {

// The history's schema as ordered migrations: migration i takes a database from version i
// (its `PRAGMA user_version`) to version i + 1, so a new version is one more entry at the end.
// Version 0 is an empty database.
std::span<const std::string_view> history_migrations();

// What opening a database found of its schema.
enum class SchemaState { current, unknown_version, failed };

struct SchemaCheck {
    SchemaState state = SchemaState::failed;
    sqlite::Failure failure;  // when `failed`
};

// Brings the database to the last version `migrations` know, each migration in a transaction of
// its own with its new version number, so that a failure leaves the database at the last version
// reached. A database of a version `migrations` do not know (a later one, or a negative number) is
// left alone: `unknown_version`.
SchemaCheck migrate(sqlite3* connection, std::span<const std::string_view> migrations);

}  // namespace harvelo
