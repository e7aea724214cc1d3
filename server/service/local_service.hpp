#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/deferred_start.hpp"

namespace harvelo {

// Where the service listens and whom it answers. The program uses the default port and origin;
// tests and the headless binary may choose another port (0: one the system picks) or origin.
struct ServiceOptions {
    std::uint16_t port = 18080;
    // When `port` is taken, listen on a port the system picks instead of not starting: whoever
    // holds the port (possibly another account) never receives what the page sends.
    bool any_port_when_taken = false;
    std::string allowed_origin = "harvelo://localhost";
    // The access token that every route but /health requires; never written to any log.
    std::string token;
    // Called once the listener is bound, with its port, before any request is served.
    std::function<void(std::uint16_t)> on_listening = {};
    // When set, the checks of the tools wait until it is opened, and their children run at idle
    // priority: the window opens it once its page has loaded, so that the checks never compete
    // with its start. Without it they start as soon as the service listens.
    std::shared_ptr<DeferredStart> tool_checks_gate = {};
};

// Finds the tools, binds the port, removes what dead instances left in the temporary folder (staged
// files and work folders no running service holds locked), starts the checks of the tools (or
// hands them to the options' gate), then serves on 127.0.0.1 until the service ends. The checks
// keep what they find in the user's cache folder, and skip the tools found there unchanged. Writes
// the start-up lines. False when the service could not start.
bool run_local_service(const std::filesystem::path& res_dir, const std::filesystem::path& exe_dir,
                       const ServiceOptions& options);

}  // namespace harvelo
