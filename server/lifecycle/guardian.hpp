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
//
// The service keeps the set of live groups itself and never waits for the guardian: a record
// that does not fit in the pipe (a guardian stopped, or slow) is not written, and the whole set
// is sent again once the pipe has room. A guardian that ends before the service is replaced by a
// new one, which is sent the whole set.

// Starts the guardian. Without a guardian (the fork failed), the calls below only keep the set.
void start_guardian();

// Starts the thread that sends the set again when the pipe has room after a record did not fit,
// and starts a new guardian, sent the whole set, when the guardian has ended. Call it once, after
// `start_guardian`, with the signals that other threads handle blocked.
void keep_guardian();

// Tell the guardian that a process group began or ended, without waiting; safe from any thread.
void guard_group(pid_t leader);
void unguard_group(pid_t leader);

}  // namespace harvelo
