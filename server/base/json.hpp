#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace harvelo {

// Compact JSON text: no white space, object members in ascending byte order of their keys (the
// order nlohmann::json keeps), only '"', '\\' and control characters escaped, everything else
// written as UTF-8. Invalid UTF-8 in a string is replaced by U+FFFD instead of throwing.
std::string dump_json(const nlohmann::json& value);
// Appends `text` to `out` as a JSON string, written as dump_json writes it.
void append_json_string(std::string& out, std::string_view text);
// The same for an object whose members keep the order in which they were added.
std::string dump_ordered_json(const nlohmann::ordered_json& value);

}  // namespace harvelo
