#pragma once

#include <memory>

#include "downloads/download_registry.hpp"
#include "http/router.hpp"
#include "tasks/task_registry.hpp"
#include "tool_health/tool_health.hpp"
#include "tools.hpp"

namespace harvelo {

// What the routes and jobs share: the tools in use, what is known of their health, and the
// process-wide registries.
struct ServiceContext {
    ServiceContext(ToolPaths found, TaskRegistry& task_registry,
                   DownloadRegistry& downloads_registry)
        : tools{std::move(found)}, tasks{task_registry}, downloads{downloads_registry} {}

    ToolSet tools;
    ToolHealth health;
    TaskRegistry& tasks;
    DownloadRegistry& downloads;
};

using SharedContext = std::shared_ptr<const ServiceContext>;

// The service's route table, in registration order.
http::Router build_router(SharedContext context);

}  // namespace harvelo
