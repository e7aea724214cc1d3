// harvelo-service: the local service without a window, for headless use, tests and benchmarks.
// It finds its tools the way the program does; like the program, it never looks for them in its
// working directory, which another account may be able to write. Its access token is HARVELO_TOKEN
// when set, else a new one, written to a file that only the user can read. Like the program it
// listens on 18080, or on a port the system picks when 18080 is taken. Options for tests: --port N
// (exactly that port; 0: any free port) and
// --origin ORIGIN (the one cross-origin caller allowed).
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/random_bytes.hpp"
#include "lifecycle/live_work.hpp"
#include "service/local_service.hpp"
#include "service/token_file.hpp"
#include "sys/paths.hpp"
#include "tools/tool_paths.hpp"

namespace {

// 32 random bytes: far beyond guessing, even at millions of tries a second.
constexpr std::size_t token_bytes = 32;

std::optional<harvelo::ServiceOptions> parse_options(int argc, char** argv) {
    harvelo::ServiceOptions options;
    options.any_port_when_taken = true;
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
            options.any_port_when_taken = false;
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 == 0) return std::nullopt;
    return options;
}

// Tells where a token this process made can be read; the token itself never goes to a log.
void publish_token(std::uint16_t port, const std::string& token) {
    const auto file = harvelo::write_token_file(port, token);
    if (!file) {
        std::fprintf(stderr, "Cannot write the access token: %s\n", file.error().c_str());
        return;
    }
    harvelo::add_live_folder(*file);
    std::printf("Access token written to %s\n", file->c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    harvelo::end_live_work_on_signals();
    std::signal(SIGPIPE, SIG_IGN);
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fputs("usage: harvelo-service [--port N] [--origin ORIGIN]\n", stderr);
        return 2;
    }
    const char* given = std::getenv("HARVELO_TOKEN");
    if (given != nullptr && *given != '\0') {
        options->token = given;
    } else {
        options->token = harvelo::random_hex(token_bytes);
        options->on_listening = [token = options->token](std::uint16_t port) {
            publish_token(port, token);
        };
    }
    const auto exe_dir = harvelo::executable_dir();
    const bool served =
        harvelo::run_local_service(harvelo::installed_resource_dir(exe_dir), exe_dir, *options);
    return served ? 0 : 1;
}
