/*
 * Encodes bytes as Base64 text, packing up to three into a 24-bit group and reading it back as
 * four 6-bit indexes.
 */
#include "base/base64.hpp"

#include <cstdint>

namespace harvelo {

std::string base64_encode(std::string_view bytes) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        // The cast keeps a byte of 0x80 or more from being sign-extended over the rest of the
        // group. "Hi" leaves the third byte zero and gives the indexes 18, 6 and 36, then padding:
        // "SGk=".
        std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16;
        if (left > 1) group |= static_cast<std::uint8_t>(bytes[at + 1]) << 8;
        if (left > 2) group |= static_cast<std::uint8_t>(bytes[at + 2]);
        encoded += alphabet[(group >> 18) & 63];
        encoded += alphabet[(group >> 12) & 63];
        encoded += left > 1 ? alphabet[(group >> 6) & 63] : '=';
        encoded += left > 2 ? alphabet[group & 63] : '=';
    }
    return encoded;
}

}  // namespace harvelo
