#pragma once

#include <string>

namespace harvelo {

// The system's text for an error number, in the form "<message> (os error <number>)".
std::string system_error_text(int code);

}  // namespace harvelo
