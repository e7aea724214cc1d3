#pragma once

#include <filesystem>

namespace harvelo {

// The TMPDIR environment variable when set and not empty, else "/tmp". Every folder the service
// creates lies inside it.
std::filesystem::path system_temp_dir();

// The folder that holds the running executable, or an empty path when it cannot be known.
std::filesystem::path executable_dir();

// The process's working directory, or an empty path when it cannot be read.
std::filesystem::path working_dir();

}  // namespace harvelo
