#pragma once

#include <string>

namespace harvelo {

// A random version 4 UUID in canonical form: 36 lower-case characters, groups of 8-4-4-4-12.
// The 16 bytes come from the system's random source.
std::string new_uuid_v4();

}  // namespace harvelo
