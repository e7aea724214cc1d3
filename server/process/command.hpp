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

// What a child is run for, which sets the most address space it may map.
enum class ChildJob {
    // yt-dlp (Python) and what it starts: its JavaScript runtime, whose engine reserves gigabytes
    // of address space it never touches, and ffmpeg; the tools' checks of the runtimes too.
    ytdlp,
    // ffmpeg on audio or video: conversions, measurements, descriptions, its own checks.
    media,
    // ffmpeg on one picture: a cover made square.
    image,
};

// The address-space limit (RLIMIT_AS, in bytes) of a child run for `job`: a fixed part and a part
// per processor of this machine, since ffmpeg starts a thread per processor, each with its stack.
// A tool led astray by what it reads (a picture of 16,000 x 16,000 pixels) fails to map more
// instead of taking the machine's memory. Measured on Debian 12 with two processors: ffmpeg maps
// about 300 MiB before it reads anything and converts an hour of WAV to MP3 within 300 MiB, makes
// a 4000 x 3000 picture square within 450 MiB and an 8000 x 6000 one within 1.1 GiB; yt-dlp
// answers --version within 64 MiB; Node runs a script within 2 GiB (WebAssembly within 16 GiB).
std::uint64_t address_space_for(ChildJob job);

// A child process to start: the tool's path, its arguments (each passed as one argument, no
// shell), the environment variables set on top of the service's own environment (less the
// service's own variables, see child_process), its priority, the most address space it and each
// process it starts may map (set between fork and exec; by default what yt-dlp needs, the
// largest: the commands of ffmpeg set theirs), and the one descriptor of the service's that it
// may keep.
struct Command {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    Priority priority = Priority::normal;
    std::uint64_t address_space = address_space_for(ChildJob::ytdlp);
    // A descriptor (above the standard three) that the child keeps under the same number, beside
    // its standard input, output and error: a file the service opened and checked, which the
    // child then reads through /dev/fd/<number>. It must stay open until the child has started.
    std::optional<int> kept_fd = std::nullopt;

    Command& arg(std::string value) {
        args.push_back(std::move(value));
        return *this;
    }
};

// A proxy to give the children: its address, and when it is a listener on a local port found by
// probing, that port, whose listener is checked again for each child.
struct ProxyChoice {
    std::string address;
    std::optional<std::uint16_t> local_port;

    bool operator==(const ProxyChoice&) const = default;
};

// The proxy for a child or a download started now (thread-safe). The choice is made once per
// process: the first of HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy, ALL_PROXY, all_proxy
// that is set and not blank (trimmed), else the first of the local ports 7897, 7890, 1080, 8118
// that is this user's own proxy (see `own_local_proxy`), as "http://127.0.0.1:<port>", else none.
// A local port is then checked again at every call (see `proxy_now`): when its listener goes and
// another account listens there, it gets nothing. A change is logged once.
std::optional<std::string> detect_proxy();

// The choice that detect_proxy makes, from an environment lookup (nothing for an unset name) and
// a prober that tells whether a local port accepts connections.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
using PortProbe = std::function<bool(std::uint16_t port)>;
std::optional<ProxyChoice> choose_proxy(const EnvLookup& env, const PortProbe& accepts);

// The address of `choice` now: nothing when there is none, or when it is a local port on which
// nobody listens or some socket of another account does (read from /proc/net/tcp and tcp6, no
// connection made).
std::optional<std::string> proxy_now(const std::optional<ProxyChoice>& choice);

// Whether sockets listen on local port `port` and all are this process's user's.
bool only_this_user_listens(std::uint16_t port);

// Whether a TCP connection to 127.0.0.1:`port` succeeds within `timeout`; it is closed at once.
bool local_port_accepts(std::uint16_t port, std::chrono::milliseconds timeout);

// Whether 127.0.0.1:`port` accepts a connection within `timeout` and every socket listening on
// that port belongs to this process's user. Another account can listen on a local port as easily
// as the user's own proxy can: its listener would see every child's traffic. A port that accepts
// but is not the user's own is refused with a line on standard error.
bool own_local_proxy(std::uint16_t port, std::chrono::milliseconds timeout);

// A command for `program` run for `job`, with no arguments; when `detect_proxy` gives a proxy
// now, HTTPS_PROXY, HTTP_PROXY and ALL_PROXY are set to it.
Command new_cmd(const std::filesystem::path& program, ChildJob job = ChildJob::ytdlp);

}  // namespace harvelo
