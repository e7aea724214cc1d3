#pragma once

#include "http/router.hpp"
#include "tasks/task_registry.hpp"
#include "tools.hpp"

namespace harvelo {

// What the routes share: the tools found at start and the process-wide registries.
struct ServiceContext {
    ToolPaths tools;
    TaskRegistry& tasks;
};

// The service's route table, in registration order.
http::Router build_router(const ServiceContext& context);

}  // namespace harvelo
