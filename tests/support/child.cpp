/*
 * Starts a program with its output and error on two pipes and lets a test read them line by line
 * and wait for its end, each within a time limit. Both line readers share read_line, which keeps
 * the bytes after a line for the next call. wait records the exit status, and the destructor goes
 * by that record to tell whether there is still a process to kill and reap.
 */
#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace harvelo::testing {

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int out[2];
    int err[2];
    // The flag closes these descriptors in the child at exec; the copies made on 1 and 2 do not
    // carry it and stay open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error{"pipe failed"};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, reading would never reach the end of the stream.
    close(out[1]);
    close(err[1]);
    out_.fd = out[0];
    err_.fd = err[0];
    if (rc != 0) throw std::runtime_error{"spawn failed: " + argv.at(0)};
}

Child::~Child() {
    // Once reaped, the number may belong to another process and must not be signalled.
    if (!status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(out_.fd);
    close(err_.fd);
}

std::optional<std::string> Child::stdout_line(std::chrono::milliseconds timeout) {
    return read_line(out_, timeout);
}

std::optional<std::string> Child::stderr_line(std::chrono::milliseconds timeout) {
    return read_line(err_, timeout);
}

std::optional<std::string> Child::read_line(Stream& stream, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Looked at before reading, as one read can bring several lines.
        if (const auto end = stream.pending.find('\n'); end != std::string::npos) {
            std::string line = stream.pending.substr(0, end);
            stream.pending.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd pfd{stream.fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check.
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(stream.fd, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        stream.pending.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Death by a signal follows the shell's convention: SIGKILL, 9, gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return status_;
}

}  // namespace harvelo::testing
