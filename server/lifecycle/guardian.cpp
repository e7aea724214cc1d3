#include "lifecycle/guardian.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/fd.hpp"

namespace harvelo {
namespace {

// One message to the guardian: a group began or ended.
struct Record {
    std::int32_t began;  // 1 when the group began, 0 when it ended
    std::int32_t leader;
};
static_assert(sizeof(Record) <= PIPE_BUF, "a record must be written in one piece");

// The service's end of the pipe; -1 without a guardian. Set once, before any other thread runs.
int write_end = -1;

void send(Record record) {
    if (write_end < 0) return;
    // A record is written in one piece or not at all (PIPE_BUF); a failed write (the guardian is
    // gone) only loses what the guardian could have done, so its failure is dropped.
    (void)write_all(write_end, {reinterpret_cast<const char*>(&record), sizeof record});
}

// Keeps the groups that the records tell of, until the pipe ends.
std::vector<pid_t> follow_records(int pipe) {
    std::vector<pid_t> groups;
    std::array<Record, 64> records;
    std::size_t held = 0;  // bytes of a record not read whole yet
    auto* const bytes = reinterpret_cast<char*>(records.data());
    for (;;) {
        const auto got = ::read(pipe, bytes + held, sizeof records - held);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return groups;
        held += static_cast<std::size_t>(got);
        const std::size_t whole = held / sizeof(Record);
        for (std::size_t i = 0; i < whole; ++i) {
            if (records[i].began != 0) {
                groups.push_back(records[i].leader);
            } else {
                std::erase(groups, records[i].leader);
            }
        }
        held -= whole * sizeof(Record);
        std::memmove(bytes, bytes + whole * sizeof(Record), held);
    }
}

// The guardian's whole life: it keeps no descriptor but the pipe (never the listening socket,
// nor the standard streams of whoever started the service), waits for the end of the pipe, kills
// every group it knows of, and exits.
[[noreturn]] void guard(int pipe) {
    setsid();
    prctl(PR_SET_NAME, "harvelo-guard");
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    if (pipe > 0) syscall(SYS_close_range, 0U, static_cast<unsigned>(pipe - 1), 0U);
    syscall(SYS_close_range, static_cast<unsigned>(pipe + 1), ~0U, 0U);
    for (const pid_t leader : follow_records(pipe)) ::kill(-leader, SIGKILL);
    _exit(0);
}

}  // namespace

void start_guardian() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    UniqueFd read_end{ends[0]};
    UniqueFd service_end{ends[1]};
    const pid_t middle = fork();
    if (middle == 0) {
        // The middle process only starts the guardian and ends, so that the guardian's parent
        // becomes the system's reaper and the service has no child of its own to wait for.
        if (fork() == 0) guard(ends[0]);
        _exit(0);
    }
    read_end.reset();
    if (middle < 0) return;
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    write_end = service_end.release();
}

void guard_group(pid_t leader) { send({1, leader}); }
void unguard_group(pid_t leader) { send({0, leader}); }

}  // namespace harvelo
