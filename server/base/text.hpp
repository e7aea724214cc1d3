#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harvelo {

// `text` without the ASCII white space at either end.
std::string_view trim(std::string_view text);

// `c` in lower case when it is an ASCII letter A to Z; every other byte unchanged, whatever the
// locale (std::tolower would follow it).
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// `text` with the ASCII letters A to Z in lower case; every other byte unchanged.
std::string ascii_lowercase(std::string_view text);

// Whether `a` and `b` are the same once their ASCII letters are in lower case.
bool ascii_iequals(std::string_view a, std::string_view b);

// The longest beginning of the UTF-8 `text` of at most `max_bytes` that does not end inside a
// character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// An unsigned 64-bit decimal number: an optional leading '+', then digits only, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);

// A decimal floating-point number, optionally signed, as the whole of `text`.
std::optional<double> parse_double(std::string_view text);

}  // namespace harvelo
