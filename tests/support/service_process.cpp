/*
 * Starts the real service binary in an environment confined to the test's folder, learns its port
 * from the first line it prints, and observes processes from outside through /proc. Processes come
 * and go while /proc is read, so the readers report one that has vanished by a plain value such as
 * -1, 0 or '?' and do not throw.
 */
#include "service_process.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "http_client.hpp"

namespace harvelo::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view listening_prefix = "Harvelo local service listening on 127.0.0.1:";

fs::path proc(pid_t pid) { return fs::path{"/proc"} / std::to_string(pid); }

// A "Name:   value" line of /proc/<pid>/status, or -1.
long status_value(pid_t pid, std::string_view name) {
    std::ifstream status{proc(pid) / "status"};
    for (std::string line; std::getline(status, line);) {
        // The colon must follow directly, so a longer name that merely begins with `name` does not
        // match. For "Threads:\t5" the number read is 5; strtol skips the blanks before it and
        // stops at a unit such as " kB".
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// The state letter and the parent of a process, from /proc/<pid>/stat.
std::pair<char, pid_t> state_and_parent(const fs::path& folder) {
    std::ifstream stat{folder / "stat"};
    std::string text;
    std::getline(stat, text);
    // The process name stands in parentheses and may itself hold blanks or ")", so the fields are
    // counted from the last one. "12 (a) b) S 7" leaves "S 7": state S, parent 7.
    const auto after_name = text.rfind(')');
    if (after_name == std::string::npos || after_name + 2 >= text.size()) return {'?', 0};
    std::istringstream fields{text.substr(after_name + 2)};
    char state = '?';
    pid_t parent = 0;
    fields >> state >> parent;
    return {state, parent};
}

}  // namespace

ServiceProcess start_service_process(const fs::path& tmpdir, const std::vector<std::string>& env,
                                     const std::vector<std::string>& runner) {
    auto all_env = env;
    all_env.push_back("TMPDIR=" + tmpdir.string());
    all_env.push_back("HARVELO_TOKEN=" + std::string{test_token});
    // No yt-dlp that a user installed through the program is found before the test's, the
    // checks of the tools find no findings of another run, and no settings of the user's apply.
    all_env.push_back("XDG_DATA_HOME=" + (tmpdir / "data").string());
    all_env.push_back("XDG_CACHE_HOME=" + (tmpdir / "cache").string());
    all_env.push_back("XDG_CONFIG_HOME=" + (tmpdir / "config").string());
    auto argv = runner;
    // The runner's words come first, so it receives the service's command line as its own
    // arguments. Port 0 lets the system choose a free port.
    argv.insert(argv.end(), {HARVELO_SERVICE_BINARY, "--port", "0"});
    ServiceProcess service{std::make_unique<Child>(argv, all_env)};
    const auto line = service.child->stdout_line(10s).value_or("");
    // Any other first line, or none in time, leaves `port` at 0; the child is handed back all the
    // same.
    if (line.starts_with(listening_prefix)) {
        service.port = static_cast<std::uint16_t>(std::stoi(line.substr(listening_prefix.size())));
    }
    return service;
}

void use_fake_ytdlp(const fs::path& tmpdir) {
    // This path lies below the XDG_DATA_HOME that `start_service_process` sets, so both must be
    // given the same `tmpdir`. A second call for that folder throws, as the link exists already.
    const auto tools = tmpdir / "data/harvelo/tools";
    fs::create_directories(tools);
    fs::create_symlink(HARVELO_FAKE_YTDLP, tools / "yt-dlp");
}

std::size_t open_descriptors(pid_t pid) {
    std::error_code ec;
    std::size_t count = 0;
    // The error code ends the count quietly: a process that is gone, or whose folder may not be
    // read, gives 0.
    for (fs::directory_iterator it{proc(pid) / "fd", ec}, end; !ec && it != end; it.increment(ec)) {
        ++count;
    }
    return count;
}

long thread_count(pid_t pid) { return status_value(pid, "Threads"); }

long resident_kib(pid_t pid) { return status_value(pid, "VmRSS"); }

long peak_resident_kib(pid_t pid) { return status_value(pid, "VmHWM"); }

std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (fs::directory_iterator it{"/proc", ec}, end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        // Entries of /proc that are not all digits are no processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto [state, parent] = state_and_parent(it->path());
        // A process that ended after it was listed reads as parent 0 and so matches no real
        // parent.
        if (parent == pid && state != 'Z') found.push_back(std::stoi(name));
    }
    return found;
}

bool is_running(pid_t pid) {
    const auto [state, parent] = state_and_parent(proc(pid));
    return state != '?' && state != 'Z';
}

}  // namespace harvelo::testing
