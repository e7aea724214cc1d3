#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harvelo {

// Parses a host from the UTF-8 text of a URL's authority and returns its serialization: a
// domain in ASCII, a dotted IPv4 address, a bracketed IPv6 address, or for non-special URLs an
// opaque host kept percent-encoded.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace harvelo
