#include "paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "private_dir.hpp"

namespace harvelo {

namespace {

// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache; empty without a home.
std::filesystem::path cache_home() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') return std::filesystem::path{home} / ".cache";
    if (const passwd* user = getpwuid(geteuid()); user != nullptr && user->pw_dir != nullptr) {
        return std::filesystem::path{user->pw_dir} / ".cache";
    }
    return {};
}

}  // namespace

std::filesystem::path system_temp_dir() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
    const auto cache = cache_home();
    if (cache.empty()) return "/tmp";
    const auto base = cache / "harvelo" / "tmp";
    std::error_code ec;
    std::filesystem::create_directories(base.parent_path(), ec);
    ensure_private_dir(base);
    return base;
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
