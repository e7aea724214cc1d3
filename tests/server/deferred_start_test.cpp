// The gate that holds the checks of the tools until the window's page has loaded.
#include "base/deferred_start.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace harvelo {
namespace {

TEST(DeferredStart, RunsOnceBothSidesAreReadyInEitherOrder) {
    // Either call alone leaves the count at 0, and the second one must run the work before it
    // returns, because the count is read straight after it with no waiting.
    for (const bool held_first : {true, false}) {
        SCOPED_TRACE(held_first ? "held, then opened" : "opened, then held");
        DeferredStart gate;
        int runs = 0;
        if (held_first) {
            gate.hold([&] { ++runs; });
            EXPECT_EQ(runs, 0);
            gate.open();
        } else {
            gate.open();
            EXPECT_EQ(runs, 0);
            gate.hold([&] { ++runs; });
        }
        EXPECT_EQ(runs, 1);
        gate.open();  // opening again starts nothing more
        EXPECT_EQ(runs, 1);
    }
}

TEST(DeferredStart, NeverOpenedNeverRuns) {
    int runs = 0;
    {
        // The gate dies at the end of this inner block while still holding its work. The counter
        // lives outside, so it can show that destruction did not run it.
        DeferredStart gate;
        gate.hold([&] { ++runs; });
    }
    EXPECT_EQ(runs, 0);
}

TEST(DeferredStart, SidesOnTwoThreadsRunItExactlyOnce) {
    // Repeating the race gives the two threads many chances to interleave differently. Either
    // thread may end up running the work, hence the atomic counter, which is read after both
    // joins.
    for (int round = 0; round < 200; ++round) {
        DeferredStart gate;
        std::atomic<int> runs{0};
        std::thread holder{[&] { gate.hold([&] { ++runs; }); }};
        std::thread opener{[&] { gate.open(); }};
        holder.join();
        opener.join();
        ASSERT_EQ(runs, 1) << "round " << round;
    }
}

}  // namespace
}  // namespace harvelo
