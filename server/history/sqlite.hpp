#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace harvelo::sqlite {

// Owners of SQLite's handles, closed or finalised when they go.
struct CloseConnection {
    void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// The result code of a failed call with SQLite's words for it, as a line in the log reads it.
struct Failure {
    int code = SQLITE_ERROR;
    std::string message;
};

// Runs `sql` (statements separated by ';', no results read): nothing, or why it failed.
std::optional<Failure> execute(sqlite3* connection, const char* sql);

// The statement compiled once, to be reset and bound at each use; null with `failure` set when
// it does not compile (a table or column this database lacks).
Statement prepare(sqlite3* connection, std::string_view sql, std::optional<Failure>& failure);

// The failure of the last call on `connection` that returned `code`.
Failure failure_of(sqlite3* connection, int code);

// Binds text without copying it: the text must outlive the statement's step.
void bind_text(sqlite3_stmt* statement, int index, std::string_view text);

// A column's text, empty for NULL.
std::string column_text(sqlite3_stmt* statement, int column);

// Whether SQLite says that the file is not a database or is damaged.
bool is_damage(int code);

}  // namespace harvelo::sqlite
