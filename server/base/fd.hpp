#pragma once

#include <unistd.h>

#include <expected>
#include <string_view>
#include <system_error>
#include <utility>

namespace harvelo {

// A descriptor owned until it is closed or released.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_{fd} {}
    UniqueFd(UniqueFd&& other) noexcept : fd_{std::exchange(other.fd_, -1)} {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held, if any, without looking at the close's outcome, and holds `fd`.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now, so that a failure of the close itself (a delayed write error) is seen; holding
    // nothing, there is nothing to fail.
    [[nodiscard]] std::expected<void, std::error_code> close();

  private:
    int fd_;
};

// Writes all of `bytes` to `fd`, again after an interruption or a short write. A write that
// takes nothing fails as an input/output error rather than being tried forever.
[[nodiscard]] std::expected<void, std::error_code> write_all(int fd, std::string_view bytes);

}  // namespace harvelo
