/*
 * Converts between UTF-8 and code points, and checks or repairs UTF-8 text. Utf8Decoder takes one
 * byte at a time and holds an unfinished sequence between calls. Decoding does not fail on
 * malformed input but puts U+FFFD in its place, whereas is_valid_utf8 tests each byte against the
 * decoder's bounds before feeding it and stops at the first misfit.
 */
#include "url/utf8.hpp"

namespace harvelo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The decoder's state between bytes: the code point built so far and the bounds of the next
// continuation byte.
struct Utf8Decoder {
    char32_t code_point = 0;
    int bytes_needed = 0;
    int bytes_seen = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;

    void start(unsigned char byte, std::u32string& out) {
        if (byte < 0x80) {
            out.push_back(byte);
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            bytes_needed = 1;
            code_point = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            // After some lead bytes the next byte has a narrower range. 0xE0 and 0xF0 would
            // otherwise allow overlong forms, 0xED surrogates, and 0xF4 values above 0x10FFFF.
            if (byte == 0xE0) lower = 0xA0;
            if (byte == 0xED) upper = 0x9F;
            bytes_needed = 2;
            code_point = byte & 0x0F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            if (byte == 0xF0) lower = 0x90;
            if (byte == 0xF4) upper = 0x8F;
            bytes_needed = 3;
            code_point = byte & 0x07;
        } else {
            out.push_back(kReplacement);
        }
    }

    void reset() { *this = Utf8Decoder{}; }

    void feed(unsigned char byte, std::u32string& out) {
        if (bytes_needed == 0) {
            start(byte, out);
            return;
        }
        // The byte that breaks a sequence may begin a new one, so it is read again: E2 41 gives
        // U+FFFD and then "A". The reset comes before start, which may set new bounds.
        if (byte < lower || byte > upper) {
            reset();
            out.push_back(kReplacement);
            start(byte, out);
            return;
        }
        // The narrower range holds for the first continuation byte only.
        lower = 0x80;
        upper = 0xBF;
        // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++bytes_seen == bytes_needed) {
            out.push_back(code_point);
            reset();
        }
    }
};

}  // namespace

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    // Enough for any input, as decoding yields no more code points than there are bytes.
    out.reserve(bytes.size());
    Utf8Decoder decoder;
    for (char byte : bytes) decoder.feed(static_cast<unsigned char>(byte), out);
    // Input that ends inside a sequence gives one U+FFFD for the unfinished part.
    if (decoder.bytes_needed != 0) out.push_back(kReplacement);
    return out;
}

// Expects a code point of at most 0x10FFFF. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
    auto push = [&out](char32_t bits) { out.push_back(static_cast<char>(bits)); };
    if (code_point < 0x80) {
        push(code_point);
    } else if (code_point < 0x800) {
        push(0xC0 | (code_point >> 6));
        push(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        push(0xE0 | (code_point >> 12));
        push(0x80 | ((code_point >> 6) & 0x3F));
        push(0x80 | (code_point & 0x3F));
    } else {
        push(0xF0 | (code_point >> 18));
        push(0x80 | ((code_point >> 12) & 0x3F));
        push(0x80 | ((code_point >> 6) & 0x3F));
        push(0x80 | (code_point & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text) {
    std::u32string decoded;
    Utf8Decoder decoder;
    for (char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        const bool valid = decoder.bytes_needed == 0
                               ? value < 0x80 || (value >= 0xC2 && value <= 0xF4)
                               : value >= decoder.lower && value <= decoder.upper;
        if (!valid) return false;
        decoder.feed(value, decoded);
        // The characters are not needed, so the string is emptied to keep it from growing with the
        // text.
        decoded.clear();
    }
    return decoder.bytes_needed == 0;
}

std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string{bytes};
    std::string out;
    out.reserve(bytes.size());
    for (char32_t code_point : decode_utf8(bytes)) append_utf8(out, code_point);
    return out;
}

}  // namespace harvelo
