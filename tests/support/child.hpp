#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace harvelo::testing {

// A program started by a test with its standard output and error on pipes; killed and reaped
// when destroyed.
class Child {
  public:
    // `env` entries "NAME=value" are added to the test's own environment.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next whole line of standard output or error (without its line feed), or nothing when
    // the stream ended or the time ran out.
    std::optional<std::string> stdout_line(std::chrono::milliseconds timeout);
    std::optional<std::string> stderr_line(std::chrono::milliseconds timeout);
    pid_t pid() const { return pid_; }
    // The exit status, or nothing if the program still runs after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);

  private:
    struct Stream {
        int fd = -1;
        std::string pending;
    };
    static std::optional<std::string> read_line(Stream& stream, std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    Stream out_;
    Stream err_;
    std::optional<int> status_;
};

}  // namespace harvelo::testing
