#pragma once

#include <sys/types.h>

namespace harvelo {

// A small process of its own that outlives the service by a moment. It learns every process
// group that the service's children lead, and when the service has ended in any way, SIGKILL
// included, it kills those groups and exits: what a child started (which does not die with the
// service by itself) is then ended too.
//
// The guardian holds only the read end of a close-on-exec pipe whose write end only the service
// holds; the end of the service closes that end, and the guardian sees it as the end of the pipe.
// It is started twice forked, so that it is not a child of the service, in a session of its own,
// so that signals meant for the service's terminal or process group do not end it first.

// Starts the guardian. Call it before any other thread exists (it forks). Without a guardian
// (the fork failed), the calls below do nothing.
void start_guardian();

// Tell the guardian that a process group began or ended. Each is one small write of a fixed size,
// atomic on a pipe, so that threads may call them at the same time.
void guard_group(pid_t leader);
void unguard_group(pid_t leader);

}  // namespace harvelo
