/*
 * Stores a service's token in a file named after its port and returns the path, or a message with
 * the path and the system's reason. The folder is made private before the token is written, and
 * the old file is removed first because the exclusive open fails on an existing name.
 */
#include "service/token_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/fd.hpp"
#include "sys/paths.hpp"
#include "sys/private_dir.hpp"
#include "sys/system_error.hpp"

namespace harvelo {
namespace {

std::unexpected<std::string> failure(const std::filesystem::path& path, int error) {
    return std::unexpected(path.string() + ": " + system_error_text(error));
}

}  // namespace

std::expected<std::filesystem::path, std::string> write_token_file(std::uint16_t port,
                                                                   std::string_view token) {
    const auto folder = user_runtime_dir();
    if (folder.empty()) return std::unexpected(std::string{"the user has no home folder"});
    // An error here is not reported; the private folder's own check below decides.
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    if (auto made = ensure_private_dir(folder); !made) return failure(folder, made.error().value());
    const auto path = folder / ("service-" + std::to_string(port) + ".token");
    ::unlink(path.c_str());
    // O_EXCL and O_NOFOLLOW: the file is a new one of ours, never something put in its place.
    UniqueFd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (fd.get() < 0) return failure(path, errno);
    auto written = write_all(fd.get(), std::string{token} + "\n");
    // Closing can also report a failed write, so the file counts as written only after it
    // succeeds.
    if (written) written = fd.close();
    if (!written) {
        ::unlink(path.c_str());
        return failure(path, written.error().value());
    }
    return path;
}

}  // namespace harvelo
