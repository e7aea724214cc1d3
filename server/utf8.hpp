#pragma once

#include <string>
#include <string_view>

namespace harvelo {

// Whether `text` is well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `bytes` as UTF-8 text: each maximal invalid sequence becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace harvelo
