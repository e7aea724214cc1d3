#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harvelo {

// The href of `text` when it is an https address the page may load as an image: its host is a
// domain other than "localhost" and its subdomains, or an IP address on the public internet.
// Loopback, private, link-local, shared (100.64/10), unspecified, multicast and reserved
// addresses (IPv4, IPv6 and IPv4 mapped into IPv6) are refused: an image address written by a
// stranger's web page must not make the user's browser probe the user's own machine or network.
// Nothing for any other text.
std::optional<std::string> public_https_address(std::string_view text);

}  // namespace harvelo
