/*
 * Makes folders of mode 0700 and returns failures as error codes. create_private_dir insists on a
 * new folder, while ensure_private_dir also accepts an existing one that belongs to this user.
 */
#include "private_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace harvelo {
namespace {

std::unexpected<std::error_code> system_error(int code) {
    return std::unexpected(std::error_code{code, std::generic_category()});
}

}  // namespace

std::expected<void, std::error_code> create_private_dir(const std::filesystem::path& dir) {
    if (mkdir(dir.c_str(), 0700) != 0) return system_error(errno);
    return {};
}

std::expected<void, std::error_code> ensure_private_dir(const std::filesystem::path& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return system_error(errno);
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at this path is refused with ENOTDIR even
    // when it leads to a folder.
    if (lstat(dir.c_str(), &info) != 0) return system_error(errno);
    if (!S_ISDIR(info.st_mode)) return system_error(ENOTDIR);
    if (info.st_uid != geteuid()) return system_error(EPERM);
    if ((info.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0) return system_error(errno);
    return {};
}

}  // namespace harvelo
