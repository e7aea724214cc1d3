#pragma once

#include <filesystem>

namespace harvelo {

// The resource folder handed to the service: "<exe_dir>/../share/harvelo" when it exists (an
// installed program), else the working directory, else an empty path.
std::filesystem::path resource_dir(const std::filesystem::path& exe_dir);

}  // namespace harvelo
