/*
 * Starts the fixture server as a child process and waits up to ten seconds for the port it prints.
 */
#include "support/media_server.hpp"

#include <chrono>
#include <utility>
#include <vector>

namespace harvelo::testing {

MediaServer::MediaServer(const std::filesystem::path& folder, std::vector<std::string> env)
    : child_{std::make_unique<Child>(
          std::vector<std::string>{HARVELO_MEDIA_SERVER, folder.string()}, std::move(env))} {
    // The server's first line: "port <port>".
    const auto line = child_->stdout_line(std::chrono::seconds{10}).value_or("");
    base_url_ = "http://127.0.0.1:" + line.substr(line.find(' ') + 1) + "/";
}

}  // namespace harvelo::testing
