#pragma once

#include <unistd.h>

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

}  // namespace harvelo
