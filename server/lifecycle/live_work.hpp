#pragma once

#include <sys/types.h>

#include <filesystem>

namespace harvelo {

// What the service has running or on disk at this moment that must not outlive the process: the
// process groups its children lead and the folders its jobs work in. Children and folders enter
// when they are made and leave when their owners collect or remove them; `end_live_work` ends
// whatever is still there when the process is about to end.
void add_live_group(pid_t leader);
void remove_live_group(pid_t leader);
void add_live_folder(const std::filesystem::path& folder);
void remove_live_folder(const std::filesystem::path& folder);

// Kills every live process group, then removes every live folder with what it holds. For the
// process's last moments: on a terminating signal or when the window has closed.
void end_live_work();

// Starts the guardian process, which kills the live process groups once the process has ended
// in any way, SIGKILL included, and the thread that keeps it in step and replaces it when it
// ends (guardian.hpp). Then blocks SIGTERM, SIGINT and SIGHUP in this
// thread and in every thread it starts afterwards, and starts a thread that, when one of them
// arrives, ends the live work and then ends the process by that signal. Call it first thing in
// main, before any other thread exists.
void end_live_work_on_signals();

}  // namespace harvelo
