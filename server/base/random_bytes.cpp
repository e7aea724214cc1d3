/*
 * Draws random bytes and spells them as hexadecimal: random_hex sizes a buffer, and fill_random
 * returns only once the whole of it is filled.
 */
#include "base/random_bytes.hpp"

#include <sys/random.h>

#include <cerrno>
#include <random>
#include <vector>

namespace harvelo {

void fill_random(std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n > 0) {
            // getrandom may give fewer bytes than asked, so the loop asks again for the rest.
            filled += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            // getrandom(2) is missing or refused: the C++ library's device is the next best source.
            std::random_device device;
            // The bytes already filled are kept.
            for (auto& byte : bytes.subspan(filled)) byte = static_cast<std::uint8_t>(device());
            return;
        }
    }
}

std::string random_hex(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    fill_random(bytes);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (const auto byte : bytes) {
        // The high half comes first: 0x3f gives '3', then 'f'.
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0x0f]);
    }
    return text;
}

}  // namespace harvelo
