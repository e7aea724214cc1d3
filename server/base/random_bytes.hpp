#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace harvelo {

// Fills `bytes` from the system's random source (getrandom(2), else the C++ library's device).
void fill_random(std::span<std::uint8_t> bytes);

// `count` random bytes as lower-case hexadecimal text, twice as long.
std::string random_hex(std::size_t count);

}  // namespace harvelo
