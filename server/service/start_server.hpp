#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/deferred_start.hpp"

namespace harvelo {

// Runs the local service on 127.0.0.1:18080, or on a port the system picks when 18080 is taken,
// until it ends or fails to start. Finds the tools, binds the port, empties the folder of
// finished files, then serves on one io_context run by one thread per core, answering only
// requests that show `token`. The checks of the tools start, at idle priority, once
// `tool_checks_gate` is opened. `on_ready` is called once, on the service's thread: with the port
// once the service listens, or with nothing when it could not start. Failures are reported on
// standard error; the function never throws.
void start_server(std::filesystem::path res_dir, std::filesystem::path exe_dir, std::string token,
                  std::shared_ptr<DeferredStart> tool_checks_gate,
                  std::function<void(std::optional<std::uint16_t>)> on_ready);

}  // namespace harvelo
