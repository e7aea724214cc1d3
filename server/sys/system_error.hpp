#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <system_error>

namespace harvelo {

// The system's text for an error number, in the form "<message> (os error <number>)".
std::string system_error_text(int code);

// An error number as an error code of the generic category.
inline std::error_code errno_code(int code) { return {code, std::generic_category()}; }

// The calling thread's last error (errno), as a failed result.
inline std::unexpected<std::error_code> last_error() { return std::unexpected(errno_code(errno)); }

}  // namespace harvelo
