#pragma once

#include <memory>

#include "downloads/download_registry.hpp"
#include "http/router.hpp"
#include "tasks/task_registry.hpp"
#include "tools.hpp"

namespace harvelo {

// What the routes and jobs share: the tools found at start and the process-wide registries.
struct ServiceContext {
    ToolPaths tools;
    TaskRegistry& tasks;
    DownloadRegistry& downloads;
};

using SharedContext = std::shared_ptr<const ServiceContext>;

// The service's route table, in registration order.
http::Router build_router(SharedContext context);

}  // namespace harvelo
