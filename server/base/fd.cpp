/*
 * Closes descriptors and writes to them, turning errno into error codes.
 */
#include "base/fd.hpp"

#include <cerrno>

namespace harvelo {
namespace {

std::unexpected<std::error_code> last_errno() {
    return std::unexpected(std::error_code{errno, std::generic_category()});
}

}  // namespace

std::expected<void, std::error_code> UniqueFd::close() {
    if (fd_ < 0) return {};
    // The number is given up before the outcome is known, so the destructor can't close it again
    // after another open has reused it.
    if (::close(std::exchange(fd_, -1)) != 0) return last_errno();
    return {};
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return last_errno();
        if (written == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        // If 4 of 10 bytes were taken, the next round writes the remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace harvelo
