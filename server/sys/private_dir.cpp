/*
 * Makes directories that only the effective user can enter, either insisting on a new one or
 * accepting an existing one that passes the checks. Failures come back as errno codes.
 */
#include "sys/private_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/system_error.hpp"

namespace harvelo {

std::expected<void, std::error_code> create_private_dir(const std::filesystem::path& dir) {
    if (mkdir(dir.c_str(), 0700) != 0) return last_error();
    return {};
}

std::expected<void, std::error_code> ensure_private_dir(const std::filesystem::path& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0) return last_error();
    // lstat does not follow links, so a symbolic link fails here even when it points to a
    // directory.
    if (!S_ISDIR(info.st_mode)) return std::unexpected(errno_code(ENOTDIR));
    if (info.st_uid != geteuid()) return std::unexpected(errno_code(EPERM));
    if ((info.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0) return last_error();
    return {};
}

}  // namespace harvelo
