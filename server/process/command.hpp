#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harvelo {

// How a child shares the processor with everything else on the machine. An idle child runs only
// when the processor would otherwise be idle (SCHED_IDLE, or nice 19 where that is refused), and
// so does everything it starts.
enum class Priority { normal, idle };

// A child process to start: the tool's path, its arguments (each passed as one argument, no
// shell), the environment variables set on top of the service's own environment, its priority,
// and the one descriptor of the service's that it may keep.
struct Command {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    Priority priority = Priority::normal;
    // A descriptor (above the standard three) that the child keeps under the same number, beside
    // its standard input, output and error: a file the service opened and checked, which the
    // child then reads through /dev/fd/<number>. It must stay open until the child has started.
    std::optional<int> kept_fd = std::nullopt;

    Command& arg(std::string value) {
        args.push_back(std::move(value));
        return *this;
    }
};

// The proxy every child is given, worked out once per process (thread-safe): the first of
// HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy, ALL_PROXY, all_proxy that is set and not
// blank (trimmed), else the first of the local ports 7897, 7890, 1080, 8118 that is this user's
// own proxy (see `own_local_proxy`), as "http://127.0.0.1:<port>", else none.
const std::optional<std::string>& detect_proxy();

// The choice that detect_proxy makes, from an environment lookup (nothing for an unset name) and
// a prober that tells whether a local port accepts connections.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
using PortProbe = std::function<bool(std::uint16_t port)>;
std::optional<std::string> choose_proxy(const EnvLookup& env, const PortProbe& accepts);

// Whether a TCP connection to 127.0.0.1:`port` succeeds within `timeout`; it is closed at once.
bool local_port_accepts(std::uint16_t port, std::chrono::milliseconds timeout);

// Whether 127.0.0.1:`port` accepts a connection within `timeout` and every socket listening on
// that port belongs to this process's user. Another account can listen on a local port as easily
// as the user's own proxy can: its listener would see every child's traffic. A port that accepts
// but is not the user's own is refused with a line on standard error.
bool own_local_proxy(std::uint16_t port, std::chrono::milliseconds timeout);

// A command for `program` with no arguments; when a proxy was detected, HTTPS_PROXY, HTTP_PROXY
// and ALL_PROXY are set to it.
Command new_cmd(const std::filesystem::path& program);

}  // namespace harvelo
