#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "support/media_server.hpp"

namespace harvelo::testing {

// A local stand-in for a project's release downloads: each release is a folder of files served
// by the media server, and the service is pointed at one of them through the environment
// variable `address_variable`, unset again at destruction. A download of `cut_path` stops
// halfway, as a connection that breaks; one of `trickle_path` brings two bytes a second.
class ReleaseServer {
  public:
    ReleaseServer(const std::filesystem::path& folder, std::string address_variable,
                  const std::string& cut_path, const std::string& trickle_path = {});
    ~ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    // Puts `files` (name to content) in the release's folder and points the service at it.
    void publish(const std::string& release, const std::map<std::string, std::string>& files);

  private:
    std::filesystem::path folder_;
    std::string address_variable_;
    MediaServer server_;
};

// Waits, for at most two seconds, until the task `id` reports downloaded bytes.
void wait_until_downloading(std::uint16_t port, const std::string& id);

}  // namespace harvelo::testing
