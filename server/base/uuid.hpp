#pragma once

#include <string>
#include <string_view>

namespace harvelo {

// A random version 4 UUID in canonical form: 36 lower-case characters, groups of 8-4-4-4-12.
// The 16 bytes come from the system's random source.
std::string new_uuid_v4();

// Whether `text` has the canonical form above: 36 characters, lower-case hexadecimal digits in
// groups of 8-4-4-4-12 joined by dashes.
bool is_canonical_uuid(std::string_view text);

}  // namespace harvelo
