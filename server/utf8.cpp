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

// The length of the valid sequence at the front of `text`, or 0 when it is invalid.
std::size_t valid_prefix(std::string_view text) {
    const Lead lead = classify(static_cast<unsigned char>(text[0]));
    if (lead.length == 0 || lead.length > text.size()) return 0;
    if (lead.length > 1) {
        const auto second = static_cast<unsigned char>(text[1]);
        if (second < lead.second_min || second > lead.second_max) return 0;
        for (std::size_t k = 2; k < lead.length; ++k) {
            if (!is_continuation(static_cast<unsigned char>(text[k]))) return 0;
        }
    }
    return lead.length;
}

// How many bytes of an invalid sequence at the front of `text` one replacement character
// stands for: the lead and the continuation bytes that could still have belonged to it.
std::size_t invalid_prefix(std::string_view text) {
    const Lead lead = classify(static_cast<unsigned char>(text[0]));
    if (lead.length <= 1) return 1;
    std::size_t taken = 1;
    if (taken < text.size()) {
        const auto second = static_cast<unsigned char>(text[1]);
        if (second < lead.second_min || second > lead.second_max) return taken;
        ++taken;
    }
    while (taken < lead.length && taken < text.size() &&
           is_continuation(static_cast<unsigned char>(text[taken]))) {
        ++taken;
    }
    return taken;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const auto length = valid_prefix(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string{bytes};
    std::string text;
    text.reserve(bytes.size() + 8);
    while (!bytes.empty()) {
        if (const auto length = valid_prefix(bytes); length > 0) {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        } else {
            text.append("\xef\xbf\xbd");
            bytes.remove_prefix(invalid_prefix(bytes));
        }
    }
    return text;
}

}  // namespace harvelo
