#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace harvelo {

// A set of ASCII bytes to percent-encode; bytes from 0x7F up are always encoded.
class EncodeSet {
  public:
    // The C0 control percent-encode set: bytes below 0x20 and from 0x7F up.
    static constexpr EncodeSet c0_controls() {
        EncodeSet set;
        for (unsigned byte = 0; byte < 0x20; ++byte) set.members_[byte] = true;
        return set;
    }
    // This set and the given ASCII characters.
    constexpr EncodeSet with(std::string_view extra) const {
        EncodeSet set = *this;
        for (char c : extra) set.members_[static_cast<unsigned char>(c)] = true;
        return set;
    }
    constexpr bool contains(unsigned char byte) const { return byte >= 0x7F || members_[byte]; }

  private:
    std::array<bool, 128> members_{};
};

inline constexpr EncodeSet kC0ControlSet = EncodeSet::c0_controls();
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
inline constexpr EncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.with("'");
inline constexpr EncodeSet kPathSet = kQuerySet.with("?^`{}");
inline constexpr EncodeSet kUserinfoSet = kPathSet.with("/:;=@[\\]|");
inline constexpr EncodeSet kComponentSet = kUserinfoSet.with("$%&+,");
inline constexpr EncodeSet kFormUrlencodedSet = kComponentSet.with("!'()~");

// Appends the UTF-8 bytes, each byte in the set written as %XX.
void percent_encode(std::string& out, std::string_view utf8, const EncodeSet& set);

// Replaces each %XX (X a hex digit) by its byte; other bytes, lone "%" included, stay.
std::string percent_decode(std::string_view text);

// percent_decode, then nothing when the result is not well-formed UTF-8.
std::optional<std::string> percent_decode_utf8(std::string_view text);

constexpr bool is_ascii_hex_digit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace harvelo
