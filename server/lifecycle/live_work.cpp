#include "lifecycle/live_work.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "lifecycle/guardian.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

class LiveWork {
  public:
    void add_group(pid_t leader) {
        const std::scoped_lock lock{mutex_};
        groups_.push_back(leader);
    }
    void remove_group(pid_t leader) {
        const std::scoped_lock lock{mutex_};
        std::erase(groups_, leader);
    }
    void add_folder(const fs::path& folder) {
        const std::scoped_lock lock{mutex_};
        folders_.push_back(folder);
    }
    void remove_folder(const fs::path& folder) {
        const std::scoped_lock lock{mutex_};
        std::erase(folders_, folder);
    }

    // The lock is kept to the end: a job that goes on meanwhile cannot add what would be missed.
    void end() {
        const std::scoped_lock lock{mutex_};
        for (const pid_t leader : groups_) ::kill(-leader, SIGKILL);
        for (const auto& folder : folders_) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
        groups_.clear();
        folders_.clear();
    }

  private:
    std::mutex mutex_;
    std::vector<pid_t> groups_;
    std::vector<fs::path> folders_;
};

// Never destroyed: threads that are not joined may still use it while the process ends.
LiveWork& live_work() {
    static auto* const work = new LiveWork;
    return *work;
}

sigset_t ending_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal);
    return signals;
}

void* wait_for_ending_signal(void*) {
    const sigset_t signals = ending_signals();
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    end_live_work();
    // Ends the process by the same signal, as it would have ended without this thread.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(signal, &default_action, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    raise(signal);
    return nullptr;
}

}  // namespace

void add_live_group(pid_t leader) {
    live_work().add_group(leader);
    guard_group(leader);
}
void remove_live_group(pid_t leader) {
    unguard_group(leader);
    live_work().remove_group(leader);
}
void add_live_folder(const fs::path& folder) { live_work().add_folder(folder); }
void remove_live_folder(const fs::path& folder) { live_work().remove_folder(folder); }
void end_live_work() { live_work().end(); }

void end_live_work_on_signals() {
    // Forked first: the guardian starts with the default signal mask and no thread to copy.
    start_guardian();
    const sigset_t signals = ending_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, wait_for_ending_signal, nullptr);
    pthread_attr_destroy(&attributes);
    // Without the thread the signals keep their ordinary effect rather than none.
    if (error != 0) pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    keep_guardian();
}

}  // namespace harvelo
