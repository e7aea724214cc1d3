#include "process/child_process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fd.hpp"
#include "lifecycle/live_work.hpp"
#include "sys/system_error.hpp"

extern char** environ;

namespace harvelo {
namespace {

namespace asio = boost::asio;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// The descriptors a child gets as its standard input, output and error, and the one it keeps
// under its own number (-1: none).
struct StandardStreams {
    int in;
    int out;
    int err;
    int kept = -1;
};

struct PipeEnds {
    UniqueFd read;
    UniqueFd write;
};

// A started child: its pid, a pidfd for its exit and the service's ends of its output pipes.
struct Started {
    pid_t pid;
    UniqueFd pidfd;
    UniqueFd out;
    UniqueFd err;
};

[[nodiscard]] std::expected<PipeEnds, int> open_pipe() {
    int ends[2];
    // Close-on-exec: no child ever inherits another child's pipe.
    if (pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
    return PipeEnds{UniqueFd{ends[0]}, UniqueFd{ends[1]}};
}

// pidfd_open through the system call: the declaration of glibc 2.36 lacks C linkage under C++.
int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Whether the child has ended, asked without collecting it. A child that has ended but is not
// collected keeps its pid, so its process group cannot be taken by another process meanwhile.
bool has_ended(pid_t pid, bool block) {
    siginfo_t info{};
    const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    int result = 0;
    while ((result = waitid(P_PID, static_cast<id_t>(pid), &info, options)) < 0 && errno == EINTR) {
    }
    return result == 0 && info.si_pid == pid;
}

// Collects an ended child, after killing whatever it left running in its process group, so that
// nothing it started outlives it. Gives the wait status, or the error number.
[[nodiscard]] std::expected<int, int> collect(pid_t pid) {
    ::kill(-pid, SIGKILL);
    remove_live_group(pid);
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (reaped != pid) return std::unexpected(errno);
    return status;
}

// Kills a child that cannot be handed out, with its group, and collects it.
void abandon(pid_t pid) {
    ::kill(-pid, SIGKILL);
    has_ended(pid, true);
    (void)collect(pid);  // nobody wants its status, and a failed wait leaves nothing to undo
}

// The service's own variables (HARVELO_TOKEN, the access token, among them) are none of a
// child's business: no child is given them.
constexpr std::string_view service_variable_prefix = "HARVELO_";

// "NAME=value" entries: the service's environment less its own variables, with the command's
// variables replacing those of the same names.
std::vector<std::string> child_environment(const Command& command) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text{*entry};
        const auto name = text.substr(0, text.find('='));
        const bool replaced = std::ranges::any_of(
            command.env, [&](const auto& variable) { return variable.first == name; });
        if (!replaced && !name.starts_with(service_variable_prefix)) entries.emplace_back(text);
    }
    for (const auto& [name, value] : command.env) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Runs in the child before exec: an idle child takes the idle scheduling class, or the lowest
// share of the processor where the system refuses that class. Only system calls.
[[gnu::always_inline]] inline void take_priority(Priority priority) {
    if (priority != Priority::idle) return;
    const sched_param param{.sched_priority = 0};
    if (sched_setscheduler(0, SCHED_IDLE, &param) != 0) setpriority(PRIO_PROCESS, 0, 19);
}

// Runs in the child before exec: the most address space the program, and each process it starts,
// may map, never above the hard limit the service itself was given. Only system calls.
[[gnu::always_inline]] inline void limit_address_space(std::uint64_t bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return;
    limit.rlim_cur = std::min<rlim_t>(bytes, limit.rlim_max);
    limit.rlim_max = limit.rlim_cur;
    setrlimit(RLIMIT_AS, &limit);
}

// Runs in the child between vfork and exec, on the parent's memory: only async-signal-safe
// calls. Leads a process group of its own, dies with the thread that started it, takes its
// priority and its address-space limit, reads /dev/null, keeps only the two output pipes and the
// kept descriptor (made to outlive the exec, in the child's own table only), and takes SIGPIPE
// (which the service ignores) back to its default with no signal blocked. Gives the error number
// when exec fails.
[[gnu::always_inline]] inline int become_program(const char* path, char* const* argv,
                                                 char* const* envp, pid_t parent,
                                                 const Command& command,
                                                 const StandardStreams& streams) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) return ESRCH;  // the parent ended before the line above
    take_priority(command.priority);
    limit_address_space(command.address_space);
    if (dup2(streams.in, STDIN_FILENO) < 0 || dup2(streams.out, STDOUT_FILENO) < 0 ||
        dup2(streams.err, STDERR_FILENO) < 0) {
        return errno;
    }
    if (streams.kept > STDERR_FILENO) {
        if (fcntl(streams.kept, F_SETFD, 0) != 0) return errno;
        syscall(SYS_close_range, STDERR_FILENO + 1, streams.kept - 1, 0);
        syscall(SYS_close_range, streams.kept + 1, ~0U, 0);
    } else {
        syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &default_action, nullptr);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    execve(path, argv, envp);
    return errno;
}

// Starts the program with `streams` as its standard input, output and error, as the leader of a
// process group of its own, so that it can be ended together with everything it starts, and
// asked to die with the service. Gives the pid or the error number.
[[nodiscard]] std::expected<pid_t, int> start_program(const Command& command,
                                                      const StandardStreams& streams) {
    std::vector<std::string> argv{command.program.string()};
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    auto env = child_environment(command);
    const auto argv_pointers = pointers(argv);
    const auto env_pointers = pointers(env);
    const pid_t parent = getpid();
    // The child shares this memory until it execs: no signal handler of the service may run in
    // it meanwhile, and it leaves its exec error here for the parent.
    volatile int exec_error = 0;
    sigset_t all_signals;
    sigset_t saved;
    sigfillset(&all_signals);
    pthread_sigmask(SIG_SETMASK, &all_signals, &saved);
    const pid_t pid = vfork();
    if (pid == 0) {
        exec_error = become_program(argv_pointers[0], argv_pointers.data(), env_pointers.data(),
                                    parent, command, streams);
        _exit(127);
    }
    const int fork_error = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (pid < 0) return std::unexpected(fork_error);
    if (exec_error != 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(exec_error);
    }
    return pid;
}

[[nodiscard]] std::expected<Started, int> start_with_pipes(const Command& command) {
    // A child that reads its standard input finds it empty instead of waiting on the service's.
    const UniqueFd nothing{open("/dev/null", O_RDONLY | O_CLOEXEC)};
    if (nothing.get() < 0) return std::unexpected(errno);
    auto out = open_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = open_pipe();
    if (!err) return std::unexpected(err.error());
    // A kept descriptor among the standard three would be replaced by them.
    if (command.kept_fd && *command.kept_fd <= STDERR_FILENO) return std::unexpected(EBADF);
    const auto pid = start_program(
        command, {nothing.get(), out->write.get(), err->write.get(), command.kept_fd.value_or(-1)});
    if (!pid) return std::unexpected(pid.error());
    add_live_group(*pid);
    UniqueFd pidfd{open_pidfd(*pid)};
    if (pidfd.get() < 0) {
        const int error = errno;
        abandon(*pid);
        return std::unexpected(error);
    }
    return Started{*pid, std::move(pidfd), std::move(out->read), std::move(err->read)};
}

// Hands `fd` over to `descriptor` unless an earlier hand-over failed.
void adopt(asio::posix::stream_descriptor& descriptor, UniqueFd& fd,
           boost::system::error_code& error) {
    if (error) return;
    descriptor.assign(fd.get(), error);
    if (!error) fd.release();
}

// Waits until the child has ended. A readiness of the pidfd alone is not trusted: with many
// threads on one io_context, a descriptor number that was just closed and reused can be woken by
// an event meant for the old one, and collecting a running child would kill it.
asio::awaitable<boost::system::error_code> wait_for_end(asio::posix::stream_descriptor& pidfd,
                                                        pid_t pid) {
    for (;;) {
        const auto [error] =
            co_await pidfd.async_wait(asio::posix::descriptor_base::wait_read, as_result);
        if (error || has_ended(pid, false)) co_return error;
    }
}

// Waits for the end of a child that nobody waits for any more, and collects it.
asio::awaitable<void> reap(asio::posix::stream_descriptor pidfd, pid_t pid) {
    const auto error = co_await wait_for_end(pidfd, pid);
    // Nobody wants its status, and a failed wait leaves nothing to undo.
    if (!error || has_ended(pid, false)) (void)collect(pid);
}

}  // namespace

std::expected<ChildProcess, std::string> ChildProcess::spawn(const asio::any_io_executor& executor,
                                                             const Command& command) {
    auto started = start_with_pipes(command);
    if (!started) return std::unexpected("failed to spawn: " + system_error_text(started.error()));
    Descriptor pidfd{executor};
    Pipe out{executor};
    Pipe err{executor};
    boost::system::error_code error;
    adopt(pidfd, started->pidfd, error);
    adopt(out, started->out, error);
    adopt(err, started->err, error);
    if (error) {
        abandon(started->pid);
        return std::unexpected("failed to spawn: " + system_error_text(error.value()));
    }
    return ChildProcess{started->pid, std::move(pidfd), std::move(out), std::move(err)};
}

ChildProcess::ChildProcess(pid_t pid, Descriptor pidfd, Pipe out, Pipe err)
    : pid_{pid}, pidfd_{std::move(pidfd)}, out_{std::move(out)}, err_{std::move(err)} {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_{std::exchange(other.pid_, -1)},
      pidfd_{std::move(other.pidfd_)},
      out_{std::move(other.out_)},
      err_{std::move(other.err_)},
      code_{other.code_} {}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0 || try_wait()) return;
    try {
        const auto executor = pidfd_.get_executor();
        asio::co_spawn(executor, reap(std::move(pidfd_), pid_), asio::detached);
    } catch (...) {
        // Out of memory: the child stays unreaped until the service ends.
    }
}

std::optional<int> ChildProcess::try_wait() {
    if (!code_ && has_ended(pid_, false)) {
        if (const auto status = collect(pid_)) code_ = exit_code(*status);
    }
    return code_;
}

bool ChildProcess::kill() { return !code_ && ::kill(-pid_, SIGKILL) == 0; }

asio::awaitable<std::expected<int, std::string>> ChildProcess::wait() {
    if (code_) co_return *code_;
    const auto error = co_await wait_for_end(pidfd_, pid_);
    if (error) co_return std::unexpected("failed to wait: " + system_error_text(error.value()));
    // The pidfd is readable once the child has ended, so this collects it without blocking.
    const auto status = collect(pid_);
    if (!status) co_return std::unexpected("failed to wait: " + system_error_text(status.error()));
    code_ = exit_code(*status);
    co_return *code_;
}

}  // namespace harvelo
