#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "http/http_server.hpp"
#include "service.hpp"

namespace harvelo::testing {

// The service's routes on a port the system picks, served on two threads until destruction.
class TestService {
  public:
    TestService(TaskRegistry& tasks, DownloadRegistry& downloads,
                std::string origin = "harvelo://localhost",
                ToolPaths tools = {"/usr/bin/yt-dlp", "/usr/bin/ffmpeg"});
    ~TestService();
    std::uint16_t port() const { return port_; }

  private:
    http::HttpServer server_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace harvelo::testing
