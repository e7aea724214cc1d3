/*
 * Formats an error number as text; 2 ends in "(os error 2)".
 */
#include "sys/system_error.hpp"

#include <cstring>

namespace harvelo {

std::string system_error_text(int code) {
    return std::string{std::strerror(code)} + " (os error " + std::to_string(code) + ")";
}

}  // namespace harvelo
