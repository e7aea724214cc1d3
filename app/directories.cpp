#include "directories.hpp"

namespace fs = std::filesystem;

namespace harvelo {

fs::path executable_dir() {
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

fs::path resource_dir(const fs::path& exe_dir) {
    std::error_code ec;
    if (!exe_dir.empty()) {
        auto installed = exe_dir.parent_path() / "share" / "harvelo";
        if (fs::is_directory(installed, ec)) return installed;
    }
    auto cwd = fs::current_path(ec);
    return ec ? fs::path() : cwd;
}

}  // namespace harvelo
