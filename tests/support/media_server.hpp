#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child.hpp"

namespace harvelo::testing {

// The fixture web server (tests/fixtures/media-server) serving the files of `folder` on a port
// of its own, until destruction, with `env` ("NAME=value") added to its environment.
class MediaServer {
  public:
    explicit MediaServer(const std::filesystem::path& folder, std::vector<std::string> env = {});
    // "http://127.0.0.1:<port>/".
    const std::string& base_url() const { return base_url_; }

  private:
    std::unique_ptr<Child> child_;
    std::string base_url_;
};

}  // namespace harvelo::testing
