#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harvelo {

// Domain to ASCII as URLs use it: an ASCII domain is lowercased; any other goes through UTS 46
// processing, non-transitional, with the bidi and joiner checks and without the hyphen, STD3 or
// DNS-length checks. Fails on an empty result and on forbidden domain code points.
std::optional<std::string> domain_to_ascii(std::string_view utf8_domain);

}  // namespace harvelo
