#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace harvelo::testing {

// A stand-in tool at `folder`/`name` that writes its pid into the pipe `folder`/`name`.started
// and then sleeps for ten minutes: a tool that never ends by itself.
class HangingTool {
  public:
    HangingTool(const std::filesystem::path& folder, const std::string& name);
    const std::filesystem::path& path() const { return path_; }
    // Sends `target` (GET, with the test token) to the service on `port`, waits until the tool
    // has started, closes the connection without reading an answer, and gives the tool's pid.
    pid_t start_and_walk_away(std::uint16_t port, const std::string& target) const;

  private:
    std::filesystem::path path_;
    std::filesystem::path started_;
};

// Whether process `pid` has ended within `timeout` (at once when it is gone already).
bool process_ends_within(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace harvelo::testing
