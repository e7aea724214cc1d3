#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harvelo {

using Ipv6Address = std::array<std::uint16_t, 8>;

// True when the last dot-separated label (a trailing empty one aside) is a number, which makes
// the whole host an IPv4 address or a failure.
bool ends_in_number(std::string_view domain);

// Dotted IPv4 in all the forms browsers accept: 1 to 4 parts, decimal, octal or hex.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);

// The text between the brackets of an IPv6 host.
std::optional<Ipv6Address> parse_ipv6(std::string_view input);

std::string serialize_ipv4(std::uint32_t address);

// Lower-case hex pieces, the first longest run of two or more zero pieces compressed to "::",
// enclosed in brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace harvelo
