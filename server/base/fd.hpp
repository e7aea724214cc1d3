#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

namespace harvelo {

// A descriptor owned until it is closed or released.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_{fd} {}
    UniqueFd(UniqueFd&& other) noexcept : fd_{std::exchange(other.fd_, -1)} {}
    UniqueFd& operator=(UniqueFd&&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Writes all of `bytes` to `fd`, again after an interruption or a short write; 0 or the error
// number of the failed write.
inline int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace harvelo
