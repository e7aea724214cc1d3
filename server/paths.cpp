/*
 * Works out the program's folders from environment variables, the password database and /proc. The
 * temporary, tools and runtime folders share the lookup in xdg_home, and only system_temp_dir
 * creates anything on disk. A folder that cannot be determined is an empty path, except the
 * temporary one, which becomes /tmp.
 */
#include "paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "private_dir.hpp"

namespace harvelo {

namespace {

// The XDG variable `variable` when it is an absolute path, else `fallback` in the home folder;
// empty without a home.
std::filesystem::path xdg_home(const char* variable, const char* fallback) {
    const char* xdg = std::getenv(variable);
    if (xdg != nullptr && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') return std::filesystem::path{home} / fallback;
    // getpwuid returns shared static storage that a later call may overwrite, so the folder is
    // copied into a path at once.
    if (const passwd* user = getpwuid(geteuid()); user != nullptr && user->pw_dir != nullptr) {
        return std::filesystem::path{user->pw_dir} / fallback;
    }
    return {};
}

}  // namespace

std::filesystem::path system_temp_dir() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
    const auto cache = xdg_home("XDG_CACHE_HOME", ".cache");
    if (cache.empty()) return "/tmp";
    const auto base = cache / "harvelo" / "tmp";
    std::error_code ec;
    // ensure_private_dir makes a single level, so its parents must exist first: for
    // ~/.cache/harvelo/tmp this creates ~/.cache/harvelo.
    std::filesystem::create_directories(base.parent_path(), ec);
    ensure_private_dir(base);
    return base;
}

std::filesystem::path user_tools_dir() {
    const auto data = xdg_home("XDG_DATA_HOME", ".local/share");
    // Appending to an empty path would give the relative harvelo/tools, which depends on the
    // working directory.
    if (data.empty()) return {};
    return data / "harvelo" / "tools";
}

std::filesystem::path user_runtime_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/') return std::filesystem::path{runtime} / "harvelo";
    const auto cache = xdg_home("XDG_CACHE_HOME", ".cache");
    if (cache.empty()) return {};
    return cache / "harvelo" / "run";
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
