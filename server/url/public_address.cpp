/*
 * Gives back the serialized form of a URL whose scheme is https and whose host passes a check for
 * its kind. Brackets mean IPv6, an ending in a number means IPv4, and the rest are domain names,
 * judged by their spelling alone. An IPv4 address mapped into IPv6 goes through the same table of
 * networks as a plain one.
 */
#include "url/public_address.hpp"

#include <cstdint>

#include "url/ip_address.hpp"
#include "url/url.hpp"

namespace harvelo {
namespace {

// Whether `address` lies in `network`/`prefix`.
bool in_v4(std::uint32_t address, std::uint32_t network, int prefix) {
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    return (address & mask) == network;
}

bool is_public_v4(std::uint32_t address) {
    struct Network {
        std::uint32_t base;
        int prefix;
    };
    static constexpr Network non_public[] = {
        {0x00000000, 8},   // this network
        {0x0A000000, 8},   // private
        {0x64400000, 10},  // shared address space
        {0x7F000000, 8},   // loopback
        {0xA9FE0000, 16},  // link-local
        {0xAC100000, 12},  // private
        {0xC0000000, 24},  // protocol assignments
        {0xC0A80000, 16},  // private
        {0xC6120000, 15},  // benchmarking
        {0xE0000000, 3},   // multicast, reserved and broadcast
    };
    for (const auto& network : non_public) {
        if (in_v4(address, network.base, network.prefix)) return false;
    }
    return true;
}

bool is_public_v6(const Ipv6Address& address) {
    const bool upper_zero =
        address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0 && address[4] == 0;
    if (upper_zero && (address[5] == 0 || address[5] == 0xFFFF)) {
        // Unspecified, loopback, IPv4-compatible and IPv4-mapped: judged by their IPv4 part.
        const auto v4 = (std::uint32_t{address[6]} << 16) | address[7];
        return address[5] == 0xFFFF && is_public_v4(v4);
    }
    const auto first = address[0];
    if ((first & 0xFE00) == 0xFC00) return false;  // unique local
    if ((first & 0xFFC0) == 0xFE80) return false;  // link-local
    if ((first & 0xFF00) == 0xFF00) return false;  // multicast
    // The mask keeps the top three bits, so first groups from 0x2000 to 0x3FFF pass.
    return (first & 0xE000) == 0x2000;             // global unicast
}

bool is_local_name(std::string_view domain) {
    // One final dot is dropped so that "localhost." is treated as "localhost".
    if (domain.ends_with('.')) domain.remove_suffix(1);
    return domain == "localhost" || domain.ends_with(".localhost");
}

bool is_public_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        const auto address = parse_ipv6(host.substr(1, host.size() - 2));
        return address && is_public_v6(*address);
    }
    if (ends_in_number(host)) {
        const auto address = parse_ipv4(host);
        return address && is_public_v4(*address);
    }
    return !is_local_name(host);
}

}  // namespace

std::optional<std::string> public_https_address(std::string_view text) {
    const auto url = parse_url(text);
    if (!url || url->scheme != "https" || !url->host || !is_public_host(*url->host)) {
        return std::nullopt;
    }
    return serialize_url(*url);
}

}  // namespace harvelo
