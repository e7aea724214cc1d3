#include "service/local_service.hpp"

#include <sys/resource.h>

#include <boost/asio/post.hpp>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "base/log.hpp"
#include "http/http_server.hpp"
#include "service/routes.hpp"
#include "service/start_server.hpp"
#include "state/service_context.hpp"
#include "sys/paths.hpp"
#include "sys/work_folder.hpp"
#include "tools/tool_paths.hpp"
#include "tools/tool_probes.hpp"

namespace harvelo {
namespace {

// Every connection takes a descriptor: the soft limit (often 1,024) would be reached long before
// the connection limit of the server, so it is raised as far as the system lets this process.
void raise_open_file_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

unsigned worker_count() { return std::max(1u, std::thread::hardware_concurrency()); }

[[nodiscard]] std::expected<std::uint16_t, std::string> listen(http::HttpServer& server,
                                                               const ServiceOptions& options) {
    auto port = server.listen("127.0.0.1", options.port);
    if (port || !options.any_port_when_taken || options.port == 0) return port;
    write_line(stderr, "Port " + std::to_string(options.port) + " is taken (" + port.error() +
                           "); listening on a port the system picks");
    return server.listen("127.0.0.1", 0);
}

// The folder of finished files: "harvelo-downloads" in the service's temporary folder `temp`.
// Each running service stages its files in a locked folder of its own inside it, so that another
// service sharing the temporary directory neither uses nor sweeps it.
std::filesystem::path downloads_folder(const std::filesystem::path& temp) {
    return temp / "harvelo-downloads";
}

// Starts the checks of the tools at once, or hands them to the gate, which starts them at idle
// priority on the service's executor once it opens. The probes keep the context alive while they
// run.
void check_tools(const boost::asio::any_io_executor& executor, const SharedContext& context,
                 const std::shared_ptr<DeferredStart>& gate) {
    ProbeTargets targets{{context, &context->health}, {context, &context->tool_checks}};
    if (!gate) {
        start_tool_probes(executor, std::move(targets), context->tools.current(),
                          process_search_path());
        return;
    }
    gate->hold([executor, targets = std::move(targets), tools = context->tools.current()] {
        boost::asio::post(executor, [executor, targets, tools] {
            start_tool_probes(executor, targets, tools, process_search_path(), idle_probe_runs);
        });
    });
}

// Serves until the server stops. What the service holds while it runs (its registries and its
// staging folder) lives in this call: in the program the service's thread never returns from it.
bool serve(const ToolPaths& tools, const ServiceOptions& options) {
    raise_open_file_limit();
    TaskRegistry tasks;
    const auto temp = system_temp_dir();
    WorkFolder staging{downloads_folder(temp), ""};
    // When it cannot be made now, staging makes it later, unlocked, or fails with the reason.
    (void)staging.create();
    DownloadRegistry downloads{staging.path()};
    auto context = std::make_shared<const ServiceContext>(
        tools, tasks, downloads, temp, tool_check_cache_file(), user_settings_files(),
        user_history_database());
    std::unique_ptr<http::HttpServer> server;
    try {
        server = std::make_unique<http::HttpServer>(build_router(context),
                                                    http::CorsPolicy{options.allowed_origin},
                                                    http::AccessPolicy{options.token});
    } catch (const std::exception& error) {
        write_line(stderr, std::string{"Failed to create runtime: "} + error.what());
        return false;
    }
    const auto port = listen(*server, options);
    if (!port) {
        write_line(stderr, "Failed to bind 127.0.0.1:" + std::to_string(options.port) + ": " +
                               port.error());
        return false;
    }
    // Only a start that holds its port cleans up after earlier instances, and only what no
    // running instance holds locked: another service sharing the temporary directory keeps its
    // staged files and its work folders.
    remove_unlocked_folders(downloads_folder(temp));
    remove_abandoned_work_folders(context->work_base);
    check_tools(server->executor(), context, options.tool_checks_gate);
    write_line(stdout, "Harvelo local service listening on 127.0.0.1:" + std::to_string(*port));
    if (options.on_listening) options.on_listening(*port);
    if (auto failure = server->run(worker_count())) {
        write_line(stderr, "Server error: " + *failure);
    }
    return true;
}

}  // namespace

bool run_local_service(const std::filesystem::path& res_dir, const std::filesystem::path& exe_dir,
                       const ServiceOptions& options) {
    auto tools = find_tools(res_dir, exe_dir);
    if (!tools) {
        write_line(stderr, tools.error());
        return false;
    }
    return serve(*tools, options);
}

void start_server(std::filesystem::path res_dir, std::filesystem::path exe_dir, std::string token,
                  std::shared_ptr<DeferredStart> tool_checks_gate,
                  std::function<void(std::optional<std::uint16_t>)> on_ready) {
    ServiceOptions options;
    options.any_port_when_taken = true;
    options.token = std::move(token);
    options.tool_checks_gate = std::move(tool_checks_gate);
    options.on_listening = [&on_ready](std::uint16_t port) { on_ready(port); };
    if (!run_local_service(res_dir, exe_dir, options)) on_ready(std::nullopt);
}

}  // namespace harvelo
