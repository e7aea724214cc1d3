#pragma once

#include <array>
#include <string>
#include <string_view>

namespace harvelo {

// A set of ASCII bytes to percent-encode; bytes from 0x7F up are always encoded.
class EncodeSet {
  public:
    constexpr EncodeSet(std::string_view extra, const EncodeSet* base = nullptr) {
        if (base != nullptr) members_ = base->members_;
        for (char c : extra) members_[static_cast<unsigned char>(c)] = true;
    }
    static constexpr EncodeSet c0_controls() {
        EncodeSet set{""};
        for (unsigned byte = 0; byte < 0x20; ++byte) set.members_[byte] = true;
        return set;
    }
    constexpr bool contains(unsigned char byte) const { return byte >= 0x7F || members_[byte]; }

  private:
    std::array<bool, 128> members_{};
};

inline constexpr EncodeSet kC0ControlSet = EncodeSet::c0_controls();
inline constexpr EncodeSet kFragmentSet{" \"<>`", &kC0ControlSet};
inline constexpr EncodeSet kQuerySet{" \"#<>", &kC0ControlSet};
inline constexpr EncodeSet kSpecialQuerySet{"'", &kQuerySet};
inline constexpr EncodeSet kPathSet{"?^`{}", &kQuerySet};
inline constexpr EncodeSet kUserinfoSet{"/:;=@[\\]|", &kPathSet};
inline constexpr EncodeSet kComponentSet{"$%&+,", &kUserinfoSet};
inline constexpr EncodeSet kFormUrlencodedSet{"!'()~", &kComponentSet};

// Appends the UTF-8 bytes, each byte in the set written as %XX.
void percent_encode(std::string& out, std::string_view utf8, const EncodeSet& set);

// Replaces each %XX (X a hex digit) by its byte; other bytes, lone "%" included, stay.
std::string percent_decode(std::string_view text);

constexpr bool is_ascii_hex_digit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace harvelo
