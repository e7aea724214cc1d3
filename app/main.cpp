// Process entry: starts the window shell with the embedded page, and from its setup hook the
// local service on a detached thread of its own, with an access token made for this start. The
// shell hands the page the service's address and token once the service listens. The service
// checks its tools only once the page has loaded, so that the checks never slow the window's
// start. Fatal start-up failures exit with status 101.

#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/deferred_start.hpp"
#include "base/random_bytes.hpp"
#include "icon.hpp"
#include "lifecycle/live_work.hpp"
#include "service/start_server.hpp"
#include "shell/shell.hpp"
#include "sys/paths.hpp"
#include "tools/tool_paths.hpp"

namespace {

constexpr int fatal_exit_status = 101;
constexpr std::size_t service_stack_size = 2 * 1024 * 1024;
// 32 random bytes: far beyond guessing, even at millions of tries a second.
constexpr std::size_t token_bytes = 32;

[[noreturn]] void fatal(std::string_view message) {
    std::fprintf(stderr, "harvelo: %.*s\n", static_cast<int>(message.size()), message.data());
    std::exit(fatal_exit_status);
}

struct ServiceStart {
    std::filesystem::path res_dir;
    std::filesystem::path exe_dir;
    std::string token;
    std::shared_ptr<harvelo::DeferredStart> tool_checks;
};

void announce(std::optional<std::uint16_t> port, const std::string& token) {
    if (!port) {
        harvelo::shell::announce_service(
            std::unexpected(std::string("The service did not start.")));
        return;
    }
    harvelo::shell::announce_service(
        harvelo::ServiceConnection{"http://127.0.0.1:" + std::to_string(*port), token});
}

void* serve(void* data) {
    const std::unique_ptr<ServiceStart> start(static_cast<ServiceStart*>(data));
    const auto token = start->token;
    harvelo::start_server(std::move(start->res_dir), std::move(start->exe_dir), token,
                          std::move(start->tool_checks),
                          [&token](std::optional<std::uint16_t> port) { announce(port, token); });
    return nullptr;
}

// Starts the service on a detached thread with a 2 MiB stack; nobody joins or waits for it.
[[nodiscard]] std::expected<void, std::string> spawn_service_thread(ServiceStart start) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, service_stack_size);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto owned = std::make_unique<ServiceStart>(std::move(start));
    pthread_t thread;
    const int error = pthread_create(&thread, &attr, serve, owned.get());
    pthread_attr_destroy(&attr);
    if (error != 0) return std::unexpected(std::string("failed to spawn thread"));
    owned.release();  // the thread owns it now
    return {};
}

// The setup hook: runs once the window exists. The service's checks of its tools wait for
// `tool_checks` to open.
void start_service(std::shared_ptr<harvelo::DeferredStart> tool_checks) {
    auto exe_dir = harvelo::executable_dir();
    auto res_dir = harvelo::installed_resource_dir(exe_dir);
    auto token = harvelo::random_hex(token_bytes);
    if (auto spawned = spawn_service_thread(
            {std::move(res_dir), std::move(exe_dir), std::move(token), std::move(tool_checks)});
        !spawned) {
        fatal(spawned.error());
    }
}

// The application context: the configuration and the embedded page, which must have its start
// file.
[[nodiscard]] std::expected<harvelo::PageFiles, std::string> build_context() {
    harvelo::PageFiles page(harvelo::embedded_page_files());
    if (!page.contains("/index.html")) {
        return std::unexpected(std::string("the embedded page has no /index.html"));
    }
    return page;
}

harvelo::shell::Options read_options(int argc, char** argv) {
    harvelo::shell::Options options;
    for (int i = 1; i < argc; ++i) {
        options.automation |= std::string_view(argv[i]) == "--automation";
    }
    return options;
}

// The shell opens the gate of the service's tool checks once the page has loaded.
void run(harvelo::shell::Options options) {
    const auto page = build_context();
    if (!page) fatal("cannot build the application context: " + page.error());
    const auto tool_checks = std::make_shared<harvelo::DeferredStart>();
    options.on_page_loaded = [tool_checks] { tool_checks->open(); };
    const auto ran = harvelo::shell::run(harvelo::app_config(), *page, harvelo::embedded_icon_png(),
                                         options, [tool_checks] { start_service(tool_checks); });
    if (!ran) fatal("running the application failed: " + ran.error());
}

}  // namespace

int main(int argc, char** argv) {
    harvelo::end_live_work_on_signals();
    std::signal(SIGPIPE, SIG_IGN);
    run(read_options(argc, argv));
    // The window is closed, or another instance took the launch: end the service's children and
    // remove its folders, then end at once. The service thread is neither stopped nor joined, so no
    // static object may be destroyed under it.
    harvelo::end_live_work();
    std::fflush(nullptr);
    std::_Exit(0);
}
