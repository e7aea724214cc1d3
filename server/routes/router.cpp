/*
 * Builds a table of three routes; the progress and abort handlers hold the task registry by
 * reference, so it must outlive the router.
 */
#include <functional>

#include "../service.hpp"
#include "health.hpp"
#include "task_routes.hpp"

namespace harvelo {

http::Router build_router(const ServiceContext& context) {
    using http::bhttp::verb;
    TaskRegistry& tasks = context.tasks;
    http::Router router;
    router.add(verb::get, "/health", health);
    router.add(verb::get, "/progress/{taskId}", std::bind_front(task_progress, std::ref(tasks)));
    router.add(verb::post, "/abort/{taskId}", std::bind_front(abort_task, std::ref(tasks)));
    return router;
}

}  // namespace harvelo
