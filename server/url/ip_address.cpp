/*
 * Parses and writes IPv4 and IPv6 addresses in the forms URLs allow. For IPv4, ends_in_number
 * tells whether a host has to be an address at all, and parse_ipv4 then reads its parts and packs
 * them into 32 bits. parse_ipv6 fills eight 16-bit pieces from left to right, hands a dotted tail
 * to parse_embedded_ipv4, and finally moves the pieces after "::" to the end. The serializers
 * produce one fixed spelling for each address.
 */
#include "url/ip_address.hpp"

#include <vector>

namespace harvelo {
namespace {

// Above every limit parse_ipv4 compares with, the largest being 2^32, yet small enough that one
// more multiplication by 16 cannot overflow 64 bits.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 40;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digit_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Larger than any radix used here, so one comparison with the radix refuses both foreign
    // characters and digits too high for it.
    return 99;
}

std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t dot = text.find('.'); dot != std::string_view::npos;
         dot = text.find('.', start)) {
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    // The rest after the last dot is added even if empty, so the result has at least one part and
    // back() is valid for the callers.
    parts.push_back(text.substr(start));
    return parts;
}

// One part of an IPv4 address; values beyond 32 bits saturate so they still compare as too large.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int radix = 10;
    // "0x" alone leaves no digits and reads as 0. A single "0" is too short for either prefix and
    // stays decimal.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = digit_value(c);
        if (digit >= radix) return std::nullopt;
        value = std::min(value * radix + digit, kTooLarge);
    }
    return value;
}

}  // namespace

bool ends_in_number(std::string_view domain) {
    auto parts = split_on_dots(domain);
    // One trailing dot is ignored, as in "1.2.3.4.". A single empty part means the domain itself
    // is empty.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    // Tested apart from the number parser because "09" is not valid octal. It still counts as a
    // number, so such a host fails instead of passing as a domain.
    bool all_digits = !last.empty() && last.find_first_not_of("0123456789") == last.npos;
    return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    std::uint64_t address = numbers.back();
    // The last number fills all the bytes the earlier ones leave. "1.2.772" has three parts, so
    // the last must be below 2^16; 772 is 3 * 256 + 4, and the address is 1.2.3.4. A single part
    // may use all 32 bits.
    if (address >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

namespace {

// Reads an IPv4 address embedded at the end of an IPv6 address into two pieces.
bool parse_embedded_ipv4(std::string_view input, std::size_t& pointer, Ipv6Address& address,
                         std::size_t& piece_index) {
    // The four numbers fill two pieces, so the first of them can be piece 6 at the latest.
    if (piece_index > 6) return false;
    int numbers_seen = 0;
    while (pointer < input.size()) {
        if (numbers_seen > 0) {
            if (input[pointer] != '.' || numbers_seen >= 4) return false;
            ++pointer;
        }
        if (pointer >= input.size() || !is_digit(input[pointer])) return false;
        int value = -1;
        while (pointer < input.size() && is_digit(input[pointer])) {
            // A zero followed by another digit is refused, so unlike parse_ipv4 this accepts no
            // leading zeros.
            if (value == 0) return false;
            value = (value < 0 ? 0 : value * 10) + (input[pointer] - '0');
            if (value > 255) return false;
            ++pointer;
        }
        // Two numbers share a piece, the first ending up in the high byte: 192 and 168 give 192 *
        // 256 + 168 = 0xC0A8. The index therefore moves on after the second and fourth.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + value);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
    }
    return numbers_seen == 4;
}

// Moves the pieces read after "::" to the end of the address and leaves zeros in the gap. For
// "1::2", `compress` is 2 and `piece_index` is 3, so the one swap exchanges piece 2 with piece 7.
// It works from the last piece backwards and relies on the unread pieces being zero.
void expand_compression(Ipv6Address& address, std::size_t piece_index, std::size_t compress) {
    std::size_t swaps = piece_index - compress;
    for (std::size_t index = 7; index != 0 && swaps > 0; --index, --swaps) {
        std::swap(address[index], address[compress + swaps - 1]);
    }
}

}  // namespace

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Gives NUL past the end, so the code can look ahead without a bounds check.
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    if (at(0) == ':') {
        if (at(1) != ':') return std::nullopt;
        pointer = 2;
        // "::" takes up one zero piece itself, here and in the loop, and `compress` marks the
        // piece after it.
        compress = ++piece_index;
    }
    while (pointer < input.size()) {
        if (piece_index == 8) return std::nullopt;
        if (input[pointer] == ':') {
            // A second "::" would leave the lengths of the two gaps undecided.
            if (compress) return std::nullopt;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && pointer < input.size() && digit_value(input[pointer]) < 16) {
            value = value * 16 + digit_value(input[pointer]);
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0) return std::nullopt;
            // The digits just read as hex are really the first decimal number, so step back and
            // let the IPv4 reader take them again. It consumes the rest of the input, which is why
            // the loop ends here.
            pointer -= length;
            if (!parse_embedded_ipv4(input, pointer, address, piece_index)) return std::nullopt;
            break;
        }
        if (at(pointer) == ':') {
            // A single colon at the end, as in "1:", is an error. In "1::" the pointer now stands
            // at the second colon, which the next round reads as the compression.
            if (++pointer == input.size()) return std::nullopt;
        } else if (pointer < input.size()) {
            return std::nullopt;
        }
        address[piece_index++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        expand_compression(address, piece_index, *compress);
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out.push_back('.');
    }
    return out;
}

namespace {

// Start of the first longest run of at least two zero pieces.
std::optional<std::size_t> compressed_run(const Ipv6Address& address) {
    std::optional<std::size_t> best;
    // Starting at 1 means a lone zero piece is not compressed, and the strict comparison below
    // keeps the first of two equally long runs.
    std::size_t best_length = 1;
    for (std::size_t start = 0; start < address.size();) {
        std::size_t end = start;
        while (end < address.size() && address[end] == 0) ++end;
        if (end - start > best_length) {
            best = start;
            best_length = end - start;
        }
        start = end == start ? start + 1 : end;
    }
    return best;
}

}  // namespace

std::string serialize_ipv6(const Ipv6Address& address) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    std::string out = "[";
    auto compress = compressed_run(address);
    for (std::size_t index = 0; index < address.size(); ++index) {
        if (compress && index == *compress) {
            // Past the start, the piece before has already written one colon, so a second
            // completes "::": pieces 1, six zeros and 1 give "[1::1]".
            out += index == 0 ? "::" : ":";
            while (index + 1 < address.size() && address[index + 1] == 0) ++index;
            continue;
        }
        std::string piece;
        // The first round runs even for zero, so such a piece is written as "0"; leading zeros are
        // not written.
        for (unsigned value = address[index]; piece.empty() || value != 0; value >>= 4) {
            piece.insert(piece.begin(), kHex[value & 0xF]);
        }
        out += piece;
        if (index != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

}  // namespace harvelo
