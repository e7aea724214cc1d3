#pragma once

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <expected>
#include <optional>
#include <string>

#include "process/command.hpp"
#include "process/pipes.hpp"

namespace harvelo {

// A running child with its standard output and error on pipes, /dev/null as standard input and
// no other descriptor of the service, leading a process group of its own. Its exit is awaited
// through a pidfd on the executor it was started on, so nothing ever blocks a runtime thread.
// When the child is collected, whatever it started and left running in its group is killed:
// nothing a child starts outlives it. Dropping a child that has not been reaped neither kills it
// nor waits for it: a detached waiter on that executor collects it when it ends.
class ChildProcess {
  public:
    // Starts `command`; on failure "failed to spawn: <system text> (os error N)".
    [[nodiscard]] static std::expected<ChildProcess, std::string> spawn(
        const boost::asio::any_io_executor& executor, const Command& command);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    Pipe& out() { return out_; }
    Pipe& err() { return err_; }

    // The exit code (-1 after a signal) once the child has ended, asked without waiting; nothing
    // while it runs or when the question fails.
    [[nodiscard]] std::optional<int> try_wait();
    // Sends the kill signal to the child and its whole group; false when it could not be sent
    // (the child is already reaped).
    bool kill();
    // Waits for the end: the exit code (-1 after a signal) or "failed to wait: <system text>".
    [[nodiscard]] boost::asio::awaitable<std::expected<int, std::string>> wait();

  private:
    using Descriptor = boost::asio::posix::stream_descriptor;
    ChildProcess(pid_t pid, Descriptor pidfd, Pipe out, Pipe err);

    pid_t pid_;
    Descriptor pidfd_;
    Pipe out_;
    Pipe err_;
    std::optional<int> code_;
};

}  // namespace harvelo
