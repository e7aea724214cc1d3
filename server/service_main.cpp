// harvelo-service: the local service without a window, for headless use, tests and benchmarks.
// It finds its tools the way the program does, with the working directory as its resource
// directory. Options for tests: --port N (0: any free port) and --origin ORIGIN (the one
// cross-origin caller allowed).
#include <charconv>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string_view>

#include "lifecycle/live_work.hpp"
#include "local_service.hpp"
#include "paths.hpp"

namespace {

std::optional<harvelo::ServiceOptions> parse_options(int argc, char** argv) {
    harvelo::ServiceOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::string_view value = argv[i + 1];
        if (name == "--origin") {
            options.allowed_origin = value;
        } else if (name == "--port") {
            unsigned long port = 0;
            const auto [end, ec] = std::from_chars(value.begin(), value.end(), port);
            if (ec != std::errc{} || end != value.end() || port > 65535) return std::nullopt;
            options.port = static_cast<std::uint16_t>(port);
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 == 0) return std::nullopt;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    harvelo::end_live_work_on_signals();
    std::signal(SIGPIPE, SIG_IGN);
    const auto options = parse_options(argc, argv);
    if (!options) {
        std::fputs("usage: harvelo-service [--port N] [--origin ORIGIN]\n", stderr);
        return 2;
    }
    const bool served =
        harvelo::run_local_service(harvelo::working_dir(), harvelo::executable_dir(), *options);
    return served ? 0 : 1;
}
