#include "paths.hpp"

#include <cstdlib>
#include <system_error>

namespace harvelo {

std::filesystem::path system_temp_dir() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
    return "/tmp";
}

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
}

std::filesystem::path working_dir() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    if (ec) return {};
    return dir;
}

}  // namespace harvelo
