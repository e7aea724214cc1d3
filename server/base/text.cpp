#include "base/text.hpp"

#include <algorithm>
#include <charconv>

namespace harvelo {
namespace {

constexpr std::string_view white_space = " \t\n\v\f\r";

// `text` without one leading '+', which std::from_chars does not accept.
std::string_view without_plus(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    return text;
}

template <class Number>
std::optional<Number> parse_whole(std::string_view text) {
    Number value{};
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

}  // namespace

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(white_space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(white_space) - first + 1);
}

std::string ascii_lowercase(std::string_view text) {
    std::string lower{text};
    std::ranges::transform(lower, lower.begin(), ascii_lower);
    return lower;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    return parse_whole<std::uint64_t>(without_plus(text));
}

std::optional<double> parse_double(std::string_view text) {
    // A '-' after a '+' is refused here, as from_chars would take it.
    const auto unsigned_part = without_plus(text);
    if (unsigned_part.size() < text.size() && unsigned_part.starts_with('-')) return std::nullopt;
    return parse_whole<double>(unsigned_part);
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // A byte 10xxxxxx continues a character: the cut goes before the byte that begins it.
    auto cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

}  // namespace harvelo
