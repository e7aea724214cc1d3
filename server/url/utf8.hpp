#pragma once

#include <string>
#include <string_view>

namespace harvelo {

// Decodes UTF-8 as the Encoding Standard does: each invalid sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

// Bytes as valid UTF-8, invalid sequences replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Whether `text` is well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace harvelo
