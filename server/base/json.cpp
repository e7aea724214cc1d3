/*
 * Writes JSON text through nlohmann's dump, but appends plain ASCII strings directly, without
 * building a JSON value.
 */
#include "base/json.hpp"

#include <algorithm>

namespace harvelo {

std::string dump_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view text) {
    // A byte of 0x80 or more fails whether char is signed or not, so non-ASCII text goes through
    // dump_json.
    const bool plain = std::ranges::all_of(
        text, [](char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; });
    if (!plain) {
        out += dump_json(std::string{text});
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

std::string dump_ordered_json(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace harvelo
