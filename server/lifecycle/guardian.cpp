#include "lifecycle/guardian.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "base/fd.hpp"
#include "base/log.hpp"

namespace harvelo {
namespace {

// One message to the guardian.
enum class Change : std::int32_t { ended = 0, began = 1, forget_all = 2 };
struct Record {
    Change change;
    std::int32_t leader;
};
static_assert(sizeof(Record) <= PIPE_BUF, "a record must be written in one piece");

// The groups the guardian knows of, in a fixed array rather than a container that allocates: a
// guardian may be forked while the service's threads run, and then it may call nothing that is
// not async-signal-safe. The service never has nearly as many live groups.
class GuardedGroups {
  public:
    void apply(const Record& record) {
        const auto end = leaders_.begin() + static_cast<std::ptrdiff_t>(count_);
        switch (record.change) {
            case Change::began:
                if (count_ < leaders_.size()) leaders_[count_++] = record.leader;
                return;
            case Change::ended:
                if (const auto found = std::find(leaders_.begin(), end, record.leader);
                    found != end) {
                    *found = leaders_[--count_];
                }
                return;
            case Change::forget_all:
                count_ = 0;
                return;
        }
    }
    void kill_all() const {
        for (std::size_t i = 0; i < count_; ++i) ::kill(-leaders_[i], SIGKILL);
    }

  private:
    std::array<pid_t, 4096> leaders_{};
    std::size_t count_ = 0;
};

// Keeps the groups that the records tell of, until the pipe ends.
void follow_records(int pipe, GuardedGroups& groups) {
    std::array<Record, 64> records;
    std::size_t held = 0;  // bytes of a record not read whole yet
    auto* const bytes = reinterpret_cast<char*>(records.data());
    for (;;) {
        const auto got = ::read(pipe, bytes + held, sizeof records - held);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        held += static_cast<std::size_t>(got);
        const std::size_t whole = held / sizeof(Record);
        for (std::size_t i = 0; i < whole; ++i) groups.apply(records[i]);
        held -= whole * sizeof(Record);
        std::memmove(bytes, bytes + whole * sizeof(Record), held);
    }
}

// The guardian's whole life: it keeps no descriptor but the pipe (never the listening socket,
// nor the standard streams of whoever started the service), waits for the end of the pipe, kills
// every group it knows of, and exits. Only async-signal-safe calls (see `spawn_guardian`).
[[noreturn]] void guard(int pipe) {
    setsid();
    prctl(PR_SET_NAME, "harvelo-guard");
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    if (pipe > 0) syscall(SYS_close_range, 0U, static_cast<unsigned>(pipe - 1), 0U);
    syscall(SYS_close_range, static_cast<unsigned>(pipe + 1), ~0U, 0U);
    GuardedGroups groups;
    follow_records(pipe, groups);
    groups.kill_all();
    _exit(0);
}

// A guardian as the service holds it: the write end of its pipe, made non-blocking, and its pid.
struct Guardian {
    UniqueFd pipe;
    pid_t pid;
};

// Starts a guardian; nothing when it cannot be started.
//
// The first guardian starts before the service has threads, but a new one starts while they run.
// Both are started the same way: `_Fork`, which runs no fork handlers, and in the processes it
// makes nothing but async-signal-safe calls, since another thread may hold any lock (malloc's
// among them) at the moment of the fork. That is why the guardian is not an exec of a program:
// every entry point of ours would have to know its argument. The guardian then shares the
// service's pages as they were at the fork until the service writes them; it writes none.
std::optional<Guardian> spawn_guardian() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd read_end{ends[0]};
    UniqueFd service_end{ends[1]};
    int told[2];  // the middle process tells the guardian's pid here
    if (pipe2(told, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd told_read{told[0]};
    UniqueFd told_write{told[1]};
    const pid_t middle = _Fork();
    if (middle == 0) {
        // The middle process only starts the guardian and ends, so that the guardian's parent
        // becomes the system's reaper and the service has no child of its own to wait for.
        const pid_t guardian = _Fork();
        if (guardian == 0) guard(ends[0]);
        (void)!::write(told[1], &guardian, sizeof guardian);
        _exit(0);
    }
    read_end.reset();
    told_write.reset();
    if (middle < 0) return std::nullopt;
    pid_t guardian = -1;
    ssize_t got = 0;
    while ((got = ::read(told_read.get(), &guardian, sizeof guardian)) < 0 && errno == EINTR) {
    }
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (got != sizeof guardian || guardian <= 0) return std::nullopt;
    // A full pipe (a guardian stopped) must never hold up the thread that writes to it.
    if (fcntl(service_end.get(), F_SETFL, O_NONBLOCK) != 0) return std::nullopt;
    return Guardian{std::move(service_end), guardian};
}

// The service's side: the live groups, the guardian's pipe and a descriptor that tells of its end,
// and whether the guardian holds the same set as the service.
class GuardianLink {
  public:
    // Takes a new guardian, or none, and sends it the whole set.
    void take(std::optional<Guardian> guardian) {
        const std::scoped_lock lock{mutex_};
        pipe_.reset();
        ended_.reset();
        if (guardian) {
            ended_.reset(static_cast<int>(syscall(SYS_pidfd_open, guardian->pid, 0U)));
            pipe_ = std::move(guardian->pipe);
        }
        send_all();
    }

    void change(Change change, pid_t leader) {
        const std::scoped_lock lock{mutex_};
        if (change == Change::began) {
            groups_.insert(leader);
        } else {
            groups_.erase(leader);
        }
        if (in_step_) {
            in_step_ = write_record({change, leader});
        } else {
            send_all();
        }
        if (!in_step_ && wake_.get() >= 0) (void)!::eventfd_write(wake_.get(), 1);
    }

    // Sends the whole set again when the last try left the guardian out of step.
    void catch_up() {
        const std::scoped_lock lock{mutex_};
        if (!in_step_) send_all();
    }

    // What the keeper waits on: the guardian's end, a wake-up, and, while the guardian is out of
    // step, room in the pipe.
    std::array<pollfd, 3> watched() {
        const std::scoped_lock lock{mutex_};
        return {{{ended_.get(), POLLIN, 0},
                 {wake_.get(), POLLIN, 0},
                 {pipe_.get(), static_cast<short>(in_step_ ? 0 : POLLOUT), 0}}};
    }

    [[nodiscard]] bool make_wake() {
        const std::scoped_lock lock{mutex_};
        wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        return wake_.get() >= 0;
    }

  private:
    // Whether the record went into the pipe whole; with no guardian there is nothing to tell.
    bool write_record(const Record& record) {
        if (pipe_.get() < 0) return true;
        ssize_t written = 0;
        while ((written = ::write(pipe_.get(), &record, sizeof record)) < 0 && errno == EINTR) {
        }
        return written == static_cast<ssize_t>(sizeof record);
    }

    void send_all() {
        in_step_ = write_record({Change::forget_all, 0});
        for (auto it = groups_.begin(); in_step_ && it != groups_.end(); ++it) {
            in_step_ = write_record({Change::began, *it});
        }
    }

    std::mutex mutex_;
    std::unordered_set<pid_t> groups_;
    UniqueFd pipe_;
    UniqueFd ended_;  // a pidfd of the guardian
    UniqueFd wake_;   // an eventfd that tells the keeper the guardian fell out of step
    bool in_step_ = true;
};

// Never destroyed: threads that are not joined may still use it while the process ends.
GuardianLink& link() {
    static auto* const guardian_link = new GuardianLink;
    return *guardian_link;
}

// The keeper's loop: a new guardian when the guardian has ended (or none could be started: tried
// again each second), the whole set when the pipe has room again.
[[noreturn]] void keep() {
    for (;;) {
        auto fds = link().watched();
        const bool without_guardian = fds[0].fd < 0;
        const int ready = poll(fds.data(), fds.size(), without_guardian ? 1000 : -1);
        if (ready < 0) continue;  // interrupted
        if (fds[1].revents != 0) {
            eventfd_t ignored = 0;
            (void)!eventfd_read(fds[1].fd, &ignored);
        }
        if (without_guardian || fds[0].revents != 0) {
            log_line("The guardian of the service's children ended; a new one starts.");
            link().take(spawn_guardian());
        } else if (fds[2].revents != 0) {
            link().catch_up();
        }
    }
}

void* run_keeper(void*) { keep(); }

}  // namespace

void start_guardian() { link().take(spawn_guardian()); }

void keep_guardian() {
    if (!link().make_wake()) return;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    (void)pthread_create(&thread, &attributes, run_keeper, nullptr);
    pthread_attr_destroy(&attributes);
}

void guard_group(pid_t leader) { link().change(Change::began, leader); }
void unguard_group(pid_t leader) { link().change(Change::ended, leader); }

}  // namespace harvelo
