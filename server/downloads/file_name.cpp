#include "downloads/file_name.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "url/utf8.hpp"

namespace harvelo {
namespace {

// Characters that Windows or its file systems refuse in a name; '/' is refused everywhere.
constexpr std::u32string_view forbidden = U"/\\:*?\"<>|";

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// The marks and controls that change the direction of text (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069): unseen, they make a name show other than it is ("song\u202Epm3.exe"
// reads as "songexe.mp3").
bool is_direction_control(char32_t c) {
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

// The stem as valid UTF-8 with its forbidden and control characters replaced, its direction
// controls removed and its runs of spaces made one.
std::string replaced(std::string_view stem) {
    std::string out;
    out.reserve(stem.size());
    for (char32_t c : decode_utf8(stem)) {
        if (is_direction_control(c)) continue;
        if (is_control(c)) {
            c = U' ';
        } else if (forbidden.find(c) != std::u32string_view::npos) {
            c = U'_';
        }
        if (c == U' ' && out.ends_with(' ')) continue;
        append_utf8(out, c);
    }
    return out;
}

// `text` without dots and spaces at either end and dashes at its start: Windows drops trailing
// dots and spaces, a leading dot hides a file on the other systems, and a leading dash makes the
// name an option to the command it is given to.
std::string_view without_end_dots(std::string_view text) {
    const auto first = text.find_first_not_of(". -");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(". ") - first + 1);
}

bool is_device_name(std::string_view word) {
    constexpr std::array<std::string_view, 4> devices{"con", "prn", "aux", "nul"};
    const auto lower = ascii_lowercase(word);
    if (std::ranges::find(devices, lower) != devices.end()) return true;
    return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
           lower[3] >= '1' && lower[3] <= '9';
}

// Where the device name that begins the stem ends, when the stem begins with one that Windows
// reserves: the stem's part before its first dot, spaces after it not counting.
std::optional<std::size_t> device_name_end(std::string_view stem) {
    auto word = stem.substr(0, stem.find('.'));
    word = word.substr(0, word.find_last_not_of(' ') + 1);
    if (!is_device_name(word)) return std::nullopt;
    return word.size();
}

}  // namespace

std::optional<std::string> safe_file_name(std::string_view stem, std::string_view extension) {
    const auto suffix_bytes = 1 + extension.size();
    if (suffix_bytes >= max_file_name_bytes) return std::nullopt;
    const auto cleaned = replaced(stem);
    std::string kept{without_end_dots(cleaned)};
    if (const auto end = device_name_end(kept)) kept.insert(*end, 1, '_');
    const auto fitted = without_end_dots(utf8_prefix(kept, max_file_name_bytes - suffix_bytes));
    // A stem of nothing but what the replacements leave names nothing.
    if (fitted.find_first_not_of("_ .") == std::string_view::npos) return std::nullopt;
    return std::string{fitted} + "." + std::string{extension};
}

std::string_view name_stem(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return file_name;
    return file_name.substr(0, dot);
}

}  // namespace harvelo
