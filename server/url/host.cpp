/*
 * Sorts a URL's host into bracketed IPv6, opaque host or domain, and returns its normal form or
 * nothing. A domain is decoded and converted to ASCII first, and may then turn out to be an IPv4
 * address.
 */
#include "url/host.hpp"

#include <algorithm>

#include "url/idna.hpp"
#include "url/ip_address.hpp"
#include "url/percent_encoding.hpp"
#include "url/utf8.hpp"

namespace harvelo {
namespace {

bool is_forbidden_host_code_point(char c) {
    // The explicit length is needed because the list starts with a NUL, which would end a plain C
    // string at once.
    static constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
    return kForbidden.find(c) != kForbidden.npos;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
    if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point)) return std::nullopt;
    std::string out;
    percent_encode(out, input, kC0ControlSet);
    return out;
}

std::optional<std::string> parse_bracketed_ipv6(std::string_view input) {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
}

std::optional<std::string> parse_domain(std::string_view input) {
    // Decoding comes first so that escaped characters face the domain checks: "a%2Fb" becomes
    // "a/b" and is refused.
    auto ascii = domain_to_ascii(to_valid_utf8(percent_decode(input)));
    if (!ascii || !ends_in_number(*ascii)) return ascii;
    auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return std::nullopt;
    return serialize_ipv4(*ipv4);
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (input.starts_with('[')) return parse_bracketed_ipv6(input);
    if (is_opaque) return parse_opaque_host(input);
    return parse_domain(input);
}

}  // namespace harvelo
