#include "api/local_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/fd.hpp"

namespace harvelo {

std::optional<std::string_view> local_path_refusal(const std::filesystem::path& path) {
    if (!path.is_absolute()) return "The file path must be absolute.";
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return "The file does not exist or cannot be reached.";
    if (!S_ISREG(status.st_mode)) return "The path is not a regular file.";
    if (status.st_size == 0) return "The chosen file is empty.";
    const UniqueFd readable{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (readable.get() < 0) return "The file cannot be read.";
    return std::nullopt;
}

}  // namespace harvelo
