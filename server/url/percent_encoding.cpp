/*
 * Writes and reads %XX escapes one byte at a time. The encoder leaves the choice of bytes to the
 * given EncodeSet, while the decoder accepts any valid escape.
 */
#include "url/percent_encoding.hpp"

#include "url/utf8.hpp"

namespace harvelo {
namespace {

// The caller must have checked that `c` is a hex digit: whatever fails the first two tests is
// taken as "A" to "F".
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

}  // namespace

void percent_encode(std::string& out, std::string_view utf8, const EncodeSet& set) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    for (char c : utf8) {
        auto byte = static_cast<unsigned char>(c);
        if (set.contains(byte)) {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        } else {
            out.push_back(c);
        }
    }
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape cut short by the end of the text, such as "%4", is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) &&
            is_ascii_hex_digit(text[i + 2])) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            // Skips the two digits. Decoded bytes are not read again, so "%2541" gives "%41" and
            // not "A".
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<std::string> percent_decode_utf8(std::string_view text) {
    auto decoded = percent_decode(text);
    if (!is_valid_utf8(decoded)) return std::nullopt;
    return decoded;
}

}  // namespace harvelo
