#include "utf8.hpp"

#include <cstddef>

namespace harvelo {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The length of the sequence that starts with `lead`, and the allowed range of its second byte
// (which rules out overlong forms, surrogates and code points above U+10FFFF); 0 when invalid.
struct Lead {
    std::size_t length;
    unsigned char second_min;
    unsigned char second_max;
};

Lead classify(unsigned char lead) {
    if (lead < 0x80) return {1, 0, 0};
    if (lead >= 0xc2 && lead <= 0xdf) return {2, 0x80, 0xbf};
    if (lead == 0xe0) return {3, 0xa0, 0xbf};
    if (lead == 0xed) return {3, 0x80, 0x9f};
    if (lead >= 0xe1 && lead <= 0xef) return {3, 0x80, 0xbf};
    if (lead == 0xf0) return {4, 0x90, 0xbf};
    if (lead >= 0xf1 && lead <= 0xf3) return {4, 0x80, 0xbf};
    if (lead == 0xf4) return {4, 0x80, 0x8f};
    return {0, 0, 0};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Lead lead = classify(static_cast<unsigned char>(text[i]));
        if (lead.length == 0 || i + lead.length > text.size()) return false;
        if (lead.length > 1) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            if (second < lead.second_min || second > lead.second_max) return false;
            for (std::size_t k = 2; k < lead.length; ++k) {
                if (!is_continuation(static_cast<unsigned char>(text[i + k]))) return false;
            }
        }
        i += lead.length;
    }
    return true;
}

}  // namespace harvelo
