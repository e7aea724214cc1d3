/*
 * Explains failed writes to the user and reads the state of a file system through statvfs. The
 * codes storage_trouble returns are of the generic category and among those storage_failure_text
 * has words for, so one result can be handed straight to the other.
 */
#include "sys/storage_failure.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "sys/system_error.hpp"

namespace harvelo {
namespace {

// Below this much free space a failed write is taken for a full file system: a writer that hit
// ENOSPC leaves less than one of its buffers free.
constexpr std::uint64_t almost_full = 1 << 20;

}  // namespace

std::optional<std::string> storage_failure_text(const std::error_code& cause,
                                                const std::filesystem::path& folder) {
    // Other categories number their errors independently, so a value equal to ENOSPC there would
    // mean something else.
    if (cause.category() != std::generic_category() && cause.category() != std::system_category()) {
        return std::nullopt;
    }
    switch (cause.value()) {
        case ENOSPC:
        case EDQUOT:
            return "There is not enough space on " + folder.string() + ".";
        case EACCES:
        case EPERM:
        case EROFS:
            return "You cannot write to " + folder.string() + ".";
        default:
            return std::nullopt;
    }
}

std::optional<FolderSpace> folder_space(const std::filesystem::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    // Block counts are in units of f_frsize: 1000 blocks of 4096 bytes give 4096000. Widening
    // first keeps the product in 64 bits.
    return FolderSpace{static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize,
                       static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize};
}

std::optional<std::error_code> storage_trouble(const std::filesystem::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    // Checked first, so a full read-only mount reports EROFS.
    if ((info.f_flag & ST_RDONLY) != 0) return errno_code(EROFS);
    if (static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize < almost_full) {
        return errno_code(ENOSPC);
    }
    if (::access(folder.c_str(), W_OK) != 0 && errno == EACCES) return errno_code(EACCES);
    return std::nullopt;
}

}  // namespace harvelo
