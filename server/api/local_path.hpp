#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace harvelo {

// The checks of a file the page names by its path: an absolute path of a regular file, not empty,
// that this user can open for reading. A device or a pipe is refused before it is opened, since
// opening one can act on it or wait for a writer. The refusal's message, or nothing.
std::optional<std::string_view> local_path_refusal(const std::filesystem::path& path);

}  // namespace harvelo
