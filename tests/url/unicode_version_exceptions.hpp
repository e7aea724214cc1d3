#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace harvelo::testing {

// Conformance cases whose expected result follows a later UTS 46 than the system's ICU 72
// implements (Unicode 15.0). Each is still checked: it must keep failing until ICU catches up,
// so that a stale entry shows.
struct UnicodeVersionException {
    std::string_view input;
    std::string_view reason;
};

inline constexpr std::array<UnicodeVersionException, 7> kUnicodeVersionExceptions = {{
    {"look\u180Eout.net",
     "U+180E MONGOLIAN VOWEL SEPARATOR is disallowed in Unicode 15.0, ignored from 15.1"},
    {"look\u206Bout.net",
     "U+206B ACTIVATE SYMMETRIC SWAPPING is disallowed in Unicode 15.0, ignored from 15.1"},
    {"\u04C0.com",
     "U+04C0 CYRILLIC LETTER PALOCHKA is disallowed in Unicode 15.0, mapped to U+04CF from 15.1"},
    {"\U0002F868.com",
     "U+2F868 CJK COMPATIBILITY IDEOGRAPH is disallowed in Unicode 15.0, mapped to U+36FC from "
     "15.1"},
    {"\u2183.com",
     "U+2183 ROMAN NUMERAL REVERSED ONE HUNDRED is disallowed in Unicode 15.0, mapped to U+2184 "
     "from 15.1"},
    {"\u1E9E.com",
     "U+1E9E LATIN CAPITAL LETTER SHARP S maps to \"ss\" in Unicode 15.0, to U+00DF from 15.1"},
    {"\u1E9E.foo.com",
     "U+1E9E LATIN CAPITAL LETTER SHARP S maps to \"ss\" in Unicode 15.0, to U+00DF from 15.1"},
}};

inline bool is_unicode_version_exception(std::string_view input) {
    return std::any_of(kUnicodeVersionExceptions.begin(), kUnicodeVersionExceptions.end(),
                       [input](const auto& known) { return known.input == input; });
}

}  // namespace harvelo::testing
