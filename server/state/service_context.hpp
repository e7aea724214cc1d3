#pragma once

#include <algorithm>
#include <memory>
#include <thread>

#include "process/turn_queue.hpp"
#include "state/download_registry.hpp"
#include "state/task_registry.hpp"
#include "tools/tool_health.hpp"
#include "tools/tool_paths.hpp"

namespace harvelo {

// What the routes and jobs share: the tools in use, what is known of their health, the
// registries, and the queue in which conversions wait for a core.
struct ServiceContext {
    ServiceContext(ToolPaths found, TaskRegistry& task_registry,
                   DownloadRegistry& downloads_registry)
        : tools{std::move(found)}, tasks{task_registry}, downloads{downloads_registry} {}

    ToolSet tools;
    ToolHealth health;
    TaskRegistry& tasks;
    DownloadRegistry& downloads;
    // As many turns as the machine has cores: more ffmpeg processes than cores only share the
    // same cores more slowly. Safe from any thread.
    mutable TurnQueue conversions{std::max(1u, std::thread::hardware_concurrency())};
};

using SharedContext = std::shared_ptr<const ServiceContext>;

}  // namespace harvelo
