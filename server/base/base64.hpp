#pragma once

#include <string>
#include <string_view>

namespace harvelo {

// The standard Base64 encoding of `bytes` (RFC 4648, with "=" padding).
std::string base64_encode(std::string_view bytes);

}  // namespace harvelo
