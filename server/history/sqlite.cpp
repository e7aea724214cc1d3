/*
 * Thin helpers over SQLite's C interface that turn its result codes into values. Running and
 * compiling SQL both report through failure_of, which reads the connection's latest error, so no
 * other call on that connection may come in between. Text goes in without a copy and comes out as
 * one.
 */
#include "history/sqlite.hpp"

namespace harvelo::sqlite {

Failure failure_of(sqlite3* connection, int code) {
    const char* message = connection != nullptr ? sqlite3_errmsg(connection) : nullptr;
    return {code, message != nullptr ? message : sqlite3_errstr(code)};
}

std::optional<Failure> execute(sqlite3* connection, const char* sql) {
    const int code = sqlite3_exec(connection, sql, nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) return std::nullopt;
    return failure_of(connection, code);
}

Statement prepare(sqlite3* connection, std::string_view sql, std::optional<Failure>& failure) {
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v3(connection, sql.data(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
        failure = failure_of(connection, code);
        // A statement that failed to compile is left null, and finalising null does nothing.
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement{statement};
}

void bind_text(sqlite3_stmt* statement, int index, std::string_view text) {
    // A null pointer would bind NULL: an empty text is bound as "".
    const char* data = text.data() != nullptr ? text.data() : "";
    sqlite3_bind_text64(statement, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

std::string column_text(sqlite3_stmt* statement, int column) {
    const auto* text = sqlite3_column_text(statement, column);
    if (text == nullptr) return {};
    // The length is asked for after the text, so it counts the UTF-8 bytes.
    return {reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

bool is_damage(int code) {
    // Extended codes keep the primary one in the low byte: 267 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace harvelo::sqlite
