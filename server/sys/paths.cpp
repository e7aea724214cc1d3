/*
 * Works out where the service keeps its files, from environment variables first and the password
 * database as a fallback for the home. The XDG lookups build on home_dir, and the tools, history
 * and runtime folders build on those. An empty path means no location is known and is passed on
 * rather than joined to. Only system_temp_dir creates folders; the others just compute or read
 * paths.
 */
#include "sys/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <expected>
#include <string>
#include <system_error>

#include "base/log.hpp"
#include "sys/private_dir.hpp"
#include "sys/system_error.hpp"

namespace harvelo {

namespace {

// `folder` made private to the user, its missing parents made with the default mode.
[[nodiscard]] std::expected<void, std::error_code> prepare_private_dir(
    const std::filesystem::path& folder) {
    // This error is dropped because the outcome is judged by ensure_private_dir alone, which runs
    // whether or not the parents could be made.
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    return ensure_private_dir(folder);
}

// The line on standard error when the user's folder in a shared TMPDIR cannot be used: said once,
// not at every job.
void tell_fallback(const std::filesystem::path& refused, const std::error_code& why,
                   const std::filesystem::path& instead) {
    static std::atomic<bool> told{false};
    // exchange sets the flag and returns its old value in one step, so among several threads just
    // one writes the line.
    if (told.exchange(true)) return;
    log_line("Temporary folder " + refused.string() + " cannot be used (" +
             system_error_text(why.value()) + "); using " + instead.string() + " instead");
}

}  // namespace

std::filesystem::path home_dir() {
    const char* home = std::getenv("HOME");
    // A relative or empty HOME is passed over, since it would make the result depend on the
    // working directory.
    if (home != nullptr && *home == '/') return home;
    if (const passwd* user = getpwuid(geteuid()); user != nullptr && user->pw_dir != nullptr) {
        return user->pw_dir;
    }
    return {};
}

std::filesystem::path xdg_base_dir(const char* variable, const char* home_default) {
    const char* xdg = std::getenv(variable);
    if (xdg != nullptr && *xdg == '/') return xdg;
    const auto home = home_dir();
    // An empty home must stay empty: joined with ".cache" it would become a relative path.
    return home.empty() ? home : home / home_default;
}

std::filesystem::path user_folder_in(const std::filesystem::path& shared) {
    return shared / ("harvelo-" + std::to_string(geteuid()));
}

std::filesystem::path system_temp_dir() {
    const char* tmpdir = std::getenv("TMPDIR");
    const auto cache = xdg_base_dir("XDG_CACHE_HOME", ".cache");
    const auto on_disk = cache.empty() ? std::filesystem::path{} : cache / "harvelo" / "tmp";
    // An empty TMPDIR counts as unset.
    const bool shared = tmpdir != nullptr && *tmpdir != '\0';
    if (!shared && !on_disk.empty()) {
        (void)prepare_private_dir(on_disk);
        return on_disk;
    }
    // With TMPDIR=/tmp and user id 1000 this is /tmp/harvelo-1000. The literal "/tmp" serves when
    // TMPDIR is unset and no cache folder is known.
    const auto own = user_folder_in(shared ? tmpdir : "/tmp");
    const auto prepared = prepare_private_dir(own);
    if (prepared || on_disk.empty()) return own;
    // Someone else's folder, a file or a link in our place, or a TMPDIR we cannot write to.
    tell_fallback(own, prepared.error(), on_disk);
    (void)prepare_private_dir(on_disk);
    return on_disk;
}

std::filesystem::path user_tools_dir() {
    const auto data = xdg_base_dir("XDG_DATA_HOME", ".local/share");
    // Joining onto an empty base would give the relative path harvelo/tools.
    if (data.empty()) return {};
    return data / "harvelo" / "tools";
}

std::filesystem::path user_history_database() {
    const auto data = xdg_base_dir("XDG_DATA_HOME", ".local/share");
    if (data.empty()) return {};
    return data / "harvelo" / "history.sqlite3";
}

std::filesystem::path user_runtime_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative XDG_RUNTIME_DIR is treated like a missing one and leads to the cache folder.
    if (runtime != nullptr && *runtime == '/') return std::filesystem::path{runtime} / "harvelo";
    const auto cache = xdg_base_dir("XDG_CACHE_HOME", ".cache");
    if (cache.empty()) return {};
    return cache / "harvelo" / "run";
}

std::filesystem::path executable_dir() {
    std::error_code ec;
    // The link names the running program's file. The error_code form reports failure through `ec`
    // instead of throwing.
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
