#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child.hpp"

namespace harvelo::testing {

// The headless service as a process of its own, on a port the system picks, with `tmpdir` as
// its temporary directory; `port` is 0 when it did not start listening within 10 s. `runner`, when
// given, is the start of the command line that runs it (setpriv with another user's ids).
struct ServiceProcess {
    std::unique_ptr<Child> child;
    std::uint16_t port = 0;

    pid_t pid() const { return child->pid(); }
};

ServiceProcess start_service_process(const std::filesystem::path& tmpdir,
                                     const std::vector<std::string>& env = {},
                                     const std::vector<std::string>& runner = {});

// Makes the fake yt-dlp the one that a service started with `tmpdir` finds first: a tool the
// user installed through the program.
void use_fake_ytdlp(const std::filesystem::path& tmpdir);

// What the process holds now.
std::size_t open_descriptors(pid_t pid);
long thread_count(pid_t pid);
long resident_kib(pid_t pid);
// The most the process has held resident at once since it started.
long peak_resident_kib(pid_t pid);

// The processes whose parent is `pid`, zombies left out.
std::vector<pid_t> children_of(pid_t pid);
// Whether `pid` runs (exists and is no zombie).
bool is_running(pid_t pid);

}  // namespace harvelo::testing
