/*
 * Releases are folders below one served folder, and an environment variable of the test process
 * tells which of them is current. Publishing again under another name leaves the earlier folder in
 * place and moves the variable to the new one.
 */
#include "support/release_server.hpp"

#include <stdlib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "support/http_client.hpp"
#include "support/temp_dir.hpp"

namespace harvelo::testing {
namespace {

// Called from the initializer list so that the folder exists before `server_`, declared after
// `folder_`, starts serving it.
std::filesystem::path made(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

ReleaseServer::ReleaseServer(const std::filesystem::path& folder, std::string address_variable,
                             const std::string& cut_path, const std::string& trickle_path)
    : folder_{made(folder)},
      address_variable_{std::move(address_variable)},
      server_{folder_, {"MEDIA_SERVER_CUT=" + cut_path, "MEDIA_SERVER_TRICKLE=" + trickle_path}} {}

// The variable is removed, not set back to a value it had before.
ReleaseServer::~ReleaseServer() { unsetenv(address_variable_.c_str()); }

void ReleaseServer::publish(const std::string& release,
                            const std::map<std::string, std::string>& files) {
    const auto folder = folder_ / release;
    std::filesystem::create_directories(folder);
    for (const auto& [name, content] : files) write_file(folder / name, content);
    // The base address ends in "/"; the service's release address does not.
    setenv(address_variable_.c_str(), (server_.base_url() + release).c_str(), 1);
}

void wait_until_downloading(std::uint16_t port, const std::string& id) {
    // Up to 200 polls with 10 ms between them. Running out of them is not reported, so a return
    // alone does not prove that the download has begun.
    for (int i = 0; i < 200; ++i) {
        const auto task = nlohmann::json::parse(request(port, "GET", "/progress/" + id).body);
        if (task["downloaded"].is_string()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
}

}  // namespace harvelo::testing
