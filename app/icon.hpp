#pragma once

#include <span>

namespace harvelo {

// The program's icon as a 256 by 256 pixel PNG, rendered from packaging/icons at build time.
// Defined in the source generated at build time.
std::span<const unsigned char> embedded_icon_png();

}  // namespace harvelo
