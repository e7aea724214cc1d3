/*
 * A shell script and a named pipe give a test the pid of a tool that stays alive. The test sends a
 * request that should start the tool, reads the pid from the pipe and drops the connection by
 * leaving scope. It can then ask, through a pidfd, whether the process has gone.
 */
#include "hanging_tool.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <fstream>
#include <stdexcept>

#include "base/fd.hpp"
#include "http_client.hpp"
#include "temp_dir.hpp"

namespace harvelo::testing {

HangingTool::HangingTool(const std::filesystem::path& folder, const std::string& name)
    : path_{folder / name}, started_{folder / (name + ".started")} {
    if (mkfifo(started_.c_str(), 0600) != 0) throw std::runtime_error{"mkfifo failed"};
    // `exec` puts sleep in the shell's place, so the pid written by `echo $$` is also that of the
    // sleeping process.
    write_file(path_, "#!/bin/sh\necho $$ > '" + started_.string() + "'\nexec sleep 600\n");
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
}

pid_t HangingTool::start_and_walk_away(std::uint16_t port, const std::string& target) const {
    boost::asio::io_context context;
    boost::asio::ip::tcp::socket socket{context};
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    boost::asio::write(socket,
                       boost::asio::buffer("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                           std::to_string(port) + "\r\n" + token_field() + "\r\n"));
    pid_t pid = 0;
    std::ifstream{started_} >> pid;  // waits until the tool runs
    return pid;
}

bool process_ends_within(pid_t pid, std::chrono::milliseconds timeout) {
    // A pidfd also works for a process that is not our child, which waitpid cannot wait for. It
    // becomes readable when the process ends.
    const UniqueFd running{static_cast<int>(syscall(SYS_pidfd_open, pid, 0))};
    if (running.get() < 0) return true;  // already ended and collected
    pollfd ended{.fd = running.get(), .events = POLLIN, .revents = 0};
    return poll(&ended, 1, static_cast<int>(timeout.count())) == 1;
}

}  // namespace harvelo::testing
