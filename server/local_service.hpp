#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace harvelo {

// Where the service listens and whom it answers. The program always uses the defaults; tests
// and the headless binary may choose another port (0: one the system picks) or origin.
struct ServiceOptions {
    std::uint16_t port = 18080;
    std::string allowed_origin = "harvelo://localhost";
    // Called once the listener is bound, with its port, before any request is served.
    std::function<void(std::uint16_t)> on_listening = {};
};

// Finds the tools, binds the port, empties the folder of finished files, then serves on 127.0.0.1
// until the service ends. Writes the start-up lines. False when the service could not start.
bool run_local_service(const std::filesystem::path& res_dir, const std::filesystem::path& exe_dir,
                       const ServiceOptions& options);

}  // namespace harvelo
