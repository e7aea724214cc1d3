#pragma once

#include <filesystem>

namespace harvelo {

// Runs the local service on 127.0.0.1:18080 until it ends or fails to start. Finds the tools,
// binds the port, empties the folder of finished files, then serves on one io_context run by one
// thread per core. Failures are reported on standard error; the function never throws.
void start_server(std::filesystem::path res_dir, std::filesystem::path exe_dir);

}  // namespace harvelo
