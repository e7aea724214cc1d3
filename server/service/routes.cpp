/*
 * Builds the table that pairs each verb and path with its handler. Most handlers are bound to a
 * copy of the shared context pointer, so the router keeps the context alive for as long as it
 * exists. The task handlers are bound to the task registry alone, by reference.
 */
#include "service/routes.hpp"

#include <functional>

#include "api/convert.hpp"
#include "api/deno_update.hpp"
#include "api/downloads.hpp"
#include "api/health.hpp"
#include "api/history.hpp"
#include "api/links.hpp"
#include "api/playlist.hpp"
#include "api/probe.hpp"
#include "api/settings.hpp"
#include "api/tasks.hpp"
#include "api/tools.hpp"
#include "api/ytdlp_update.hpp"
#include "state/service_context.hpp"

namespace harvelo {

http::Router build_router(SharedContext context) {
    using http::bhttp::verb;
    // The context is const, but its registry is a reference member, so the handlers still get a
    // registry they can change. The context does not own it: the registry must outlive both the
    // context and the router.
    TaskRegistry& tasks = context->tasks;
    http::Router router;
    router.add(verb::get, "/health", health);
    router.add(verb::post, "/convert", std::bind_front(convert, context));
    router.add(verb::post, "/save", std::bind_front(save_download, context));
    router.add(verb::get, "/download/{id}", std::bind_front(get_download, context));
    // std::bind_front stores copies of its arguments; std::ref makes it keep a reference to the
    // one shared registry instead.
    router.add(verb::get, "/progress/{taskId}", std::bind_front(task_progress, std::ref(tasks)));
    router.add(verb::get, "/tasks", std::bind_front(list_tasks, std::ref(tasks)));
    router.add(verb::get, "/youtube/info", std::bind_front(youtube_info, context));
    router.add(verb::get, "/youtube/formats", std::bind_front(youtube_formats, context));
    router.add(verb::get, "/playlist", std::bind_front(get_playlist, context));
    router.add(verb::post, "/youtube/convert", std::bind_front(youtube_convert, context));
    router.add(verb::post, "/youtube/download-video",
               std::bind_front(youtube_download_video, context));
    router.add(verb::post, "/abort/{taskId}", std::bind_front(abort_task, std::ref(tasks)));
    router.add(verb::get, "/tools", std::bind_front(tools_status, context));
    router.add(verb::get, "/probe", std::bind_front(probe_local_file, context));
    router.add(verb::post, "/tools/yt-dlp/update", std::bind_front(update_ytdlp, context));
    router.add(verb::post, "/tools/deno/update", std::bind_front(update_deno, context));
    router.add(verb::get, "/settings", std::bind_front(get_settings, context));
    // Shares its path with the route above; only the verb tells them apart.
    router.add(verb::put, "/settings", std::bind_front(put_settings, context));
    router.add(verb::get, "/settings/browsers", std::bind_front(list_browsers, context));
    router.add(verb::get, "/history", std::bind_front(get_history, context));
    router.add(verb::delete_, "/history/{id}", std::bind_front(delete_history_entry, context));
    return router;
}

}  // namespace harvelo
