/*
 * Builds the command for a child process, with its address-space limit and proxy variables.
 * new_cmd asks detect_proxy, which makes one choice per process: first from the environment, then
 * by probing local ports. Later calls keep that choice and only check again who listens on a
 * probed port, so a proxy can be dropped and taken up again but is not replaced by another.
 */
#include "process/command.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

#include "base/fd.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "sys/listener_owner.hpp"
#include "url/utf8.hpp"

namespace harvelo {
namespace {

// The order is the precedence: the first variable with a usable value wins.
constexpr std::array<const char*, 6> proxy_variables{"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                                     "http_proxy",  "ALL_PROXY",   "all_proxy"};
constexpr std::array<std::uint16_t, 4> proxy_ports{7897, 7890, 1080, 8118};
// Applies to each port in turn, so the first detect_proxy call can block its thread for about 4 x
// 250 ms, one second, in the probes.
constexpr std::chrono::milliseconds probe_timeout{250};
constexpr std::array<const char*, 3> child_proxy_variables{"HTTPS_PROXY", "HTTP_PROXY",
                                                           "ALL_PROXY"};

std::optional<std::string> process_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string{value};
}

// Whether the non-blocking connect under way on `fd` completes successfully within `timeout`.
bool connected_within(int fd, std::chrono::milliseconds timeout) {
    pollfd watch{.fd = fd, .events = POLLOUT, .revents = 0};
    if (poll(&watch, 1, static_cast<int>(timeout.count())) != 1) return false;
    // Writability only says that the connect has finished, and a refused one ends that way too;
    // SO_ERROR tells which it was.
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

std::optional<ProxyChoice> choose_proxy(const EnvLookup& env, const PortProbe& accepts) {
    for (const char* name : proxy_variables) {
        const auto value = env(name);
        // A value that is unset, not UTF-8 or empty after trimming does not end the search; the
        // next name is tried.
        if (!value || !is_valid_utf8(*value)) continue;
        if (const auto proxy = trim(*value); !proxy.empty()) {
            // An empty local_port marks a proxy named by the environment, which proxy_now passes
            // on without asking who owns its port.
            return ProxyChoice{.address = std::string{proxy}, .local_port = std::nullopt};
        }
    }
    for (const auto port : proxy_ports) {
        if (accepts(port)) {
            return ProxyChoice{.address = "http://127.0.0.1:" + std::to_string(port),
                               .local_port = port};
        }
    }
    return std::nullopt;
}

bool only_this_user_listens(std::uint16_t port) {
    const auto owners = listener_uids(port);
    // all_of is true for an empty list, so a port without listeners has to be ruled out
    // separately. One foreign owner is enough to fail: uids 1000 and 0 give false for user 1000.
    return !owners.empty() &&
           std::ranges::all_of(owners, [](uid_t uid) { return uid == geteuid(); });
}

std::optional<std::string> proxy_now(const std::optional<ProxyChoice>& choice) {
    if (!choice || (choice->local_port && !only_this_user_listens(*choice->local_port))) {
        return std::nullopt;
    }
    return choice->address;
}

bool local_port_accepts(std::uint16_t port, std::chrono::milliseconds timeout) {
    const UniqueFd client{socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (client.get() < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool accepted =
        connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // A non-blocking connect may succeed at once or still be under way; any other error means no.
    // errno must be read before another call can change it.
    if (!accepted && errno == EINPROGRESS) accepted = connected_within(client.get(), timeout);
    return accepted;
}

bool own_local_proxy(std::uint16_t port, std::chrono::milliseconds timeout) {
    // Probing first keeps the log quiet for unused ports: the line below appears only when
    // something accepts connections there.
    if (!local_port_accepts(port, timeout)) return false;
    const bool own = only_this_user_listens(port);
    if (!own) {
        log_line("Ignoring the proxy on 127.0.0.1:" + std::to_string(port) +
                 ": its listening socket is not this user's own");
    }
    return own;
}

std::optional<std::string> detect_proxy() {
    // A function-local static: evaluated once, concurrent first callers wait for that one run.
    static const std::optional<ProxyChoice> choice = choose_proxy(
        process_env, [](std::uint16_t port) { return own_local_proxy(port, probe_timeout); });
    static std::atomic<bool> dropped{false};
    auto proxy = proxy_now(choice);
    const bool drops = choice && !proxy;
    // The atomic exchange lets only the caller that flips the state log it, even with concurrent
    // callers. `drops` needs a choice and the choice never changes, so both messages can read its
    // address.
    if (dropped.exchange(drops) != drops) {
        log_line(drops ? "Not using the proxy " + choice->address +
                             ": nothing but this user's own socket may listen on its port"
                       : "Using the proxy " + choice->address + " again");
    }
    return proxy;
}

std::uint64_t address_space_for(ChildJob job) {
    constexpr std::uint64_t mib = 1024 * 1024;
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one.
    static const std::uint64_t processors = std::max(1U, std::thread::hardware_concurrency());
    switch (job) {
        case ChildJob::ytdlp:
            // The limit counts mapped address space, not memory in use, and grows with the
            // processors: with 8 of them this is 16384 + 512 = 16896 MiB, and an image job gets
            // 1536 + 256 = 1792 MiB.
            return 16 * 1024 * mib + processors * 64 * mib;
        case ChildJob::media:
            return 4 * 1024 * mib + processors * 64 * mib;
        case ChildJob::image:
            return 1536 * mib + processors * 32 * mib;
    }
    // Reaching this is undefined behaviour, so a new ChildJob value needs a case above.
    std::unreachable();
}

Command new_cmd(const std::filesystem::path& program, ChildJob job) {
    Command command{.program = program,
                    .args = {},
                    .env = {},
                    .priority = Priority::normal,
                    .address_space = address_space_for(job)};
    if (const auto proxy = detect_proxy()) {
        // All three names get the same address, so a proxy found only in http_proxy is also handed
        // on as HTTPS_PROXY and ALL_PROXY.
        for (const char* name : child_proxy_variables) command.env.emplace_back(name, *proxy);
    }
    return command;
}

}  // namespace harvelo
