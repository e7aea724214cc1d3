/*
 * Checks how TurnQueue hands out a limited number of turns to coroutines that wait for them.
 * Holders starts named coroutines and runs them on two threads, noting who got a turn, who left
 * without one, and how many held one at the same time. Holders must be started before run(), which
 * returns their names once the context has no work left. The last test uses a queue directly to
 * check the bounded places among its waiters.
 */
#include "process/turn_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace harvelo {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Holders of a queue of one turn, each on a strand of its own on two threads, as jobs are.
class Holders {
  public:
    explicit Holders(std::size_t turns = 1) : queue_{turns} {}
    TurnQueue& queue() { return queue_; }

    // Starts a holder that waits for a turn and keeps it for `hold`.
    void start(std::string name, std::chrono::milliseconds hold, std::stop_token stop = {}) {
        // No thread runs the context yet, so this just queues the coroutine; the hold times begin
        // to pass in run().
        asio::co_spawn(asio::make_strand(io_), take_turn(std::move(name), hold, std::move(stop)),
                       asio::detached);
    }
    // Runs until every holder has ended; the names in the order they got their turns, and "-"
    // plus the name of each that left without one.
    std::vector<std::string> run() {
        std::thread helper{[this] { io_.run(); }};
        io_.run();
        helper.join();
        // Both threads are done with the context here, so order_ is read without the mutex.
        return order_;
    }

  private:
    asio::awaitable<void> take_turn(std::string name, std::chrono::milliseconds hold,
                                    std::stop_token stop) {
        // This local keeps the turn until the coroutine ends. The count is lowered before that, so
        // the next holder cannot be counted together with this one.
        const auto turn = co_await queue_.wait_for_turn(std::move(stop));
        note(turn ? name : "-" + name, turn ? 1 : 0);
        if (!turn) co_return;
        asio::steady_timer timer{co_await asio::this_coro::executor, hold};
        co_await timer.async_wait(asio::use_awaitable);
        note({}, -1);
    }
    void note(std::string entry, int holding) {
        const std::lock_guard lock{mutex_};
        if (!entry.empty()) order_.push_back(std::move(entry));
        holding_ += holding;
        most_holding_ = std::max(most_holding_, holding_);
    }

    asio::io_context io_;
    TurnQueue queue_;
    std::mutex mutex_;
    std::vector<std::string> order_;
    int holding_ = 0;

  public:
    int most_holding_ = 0;
};

TEST(TurnQueue, EveryWaiterGetsTheTurnOneAtATime) {
    Holders holders;
    for (const char* name : {"a", "b", "c", "d"}) holders.start(name, 20ms);
    auto order = holders.run();
    // With two threads the order of arrival is not fixed, so the names are compared sorted.
    std::ranges::sort(order);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(holders.most_holding_, 1);
}

TEST(TurnQueue, AStopLeavesTheQueueAndTheTurnGoesOn) {
    std::stop_source before;
    before.request_stop();
    std::stop_source waiting;
    Holders holders;
    // The hold of 200 ms outlasts the stop at 50 ms, so "stopped-waiting" is to leave while the
    // turn is still taken; "last" shows that the turn then passes on.
    holders.start("first", 200ms);
    holders.start("stopped-before", 1ms, before.get_token());
    holders.start("stopped-waiting", 1ms, waiting.get_token());
    holders.start("last", 1ms);
    std::jthread stopper{[&waiting] {
        std::this_thread::sleep_for(50ms);
        waiting.request_stop();
    }};
    auto order = holders.run();
    std::ranges::sort(order);
    EXPECT_EQ(order,
              (std::vector<std::string>{"-stopped-before", "-stopped-waiting", "first", "last"}));
}

TEST(TurnQueue, MoreTurnsLetWaitersGoAtOnceAndFewerAreNotGivenOut) {
    Holders growing;
    // One holder has the single turn from 0 to 150 ms. At 50 ms the limit becomes 3 and two more
    // join it, which makes three at once; the fourth waits for a release.
    for (const char* name : {"a", "b", "c", "d"}) growing.start(name, 150ms);
    std::jthread grower{[&growing] {
        std::this_thread::sleep_for(50ms);
        growing.queue().set_turns(3);
    }};
    EXPECT_EQ(growing.run().size(), 4U);
    EXPECT_EQ(growing.most_holding_, 3);

    Holders shrinking{3};
    shrinking.queue().set_turns(1);
    for (const char* name : {"a", "b", "c"}) shrinking.start(name, 20ms);
    EXPECT_EQ(shrinking.run().size(), 3U);
    EXPECT_EQ(shrinking.most_holding_, 1);
}

TEST(TurnQueue, PlacesAmongTheWaitersAreBoundedAndGivenBackWhenTheWaitEnds) {
    // One turn and two places to wait: the third take_place() gives nothing until a place is
    // destroyed.
    TurnQueue queue{1, 2};
    auto first = queue.take_place();
    auto second = queue.take_place();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(queue.take_place());
    second.reset();
    EXPECT_TRUE(queue.take_place());

    asio::io_context io;
    bool granted = false;
    const auto wait = [&]() -> asio::awaitable<void> {
        // The place moves into the wait. Both places can be taken afterwards just because the
        // ended wait gave this one back.
        granted = (co_await queue.wait_for_turn(std::move(*first))).has_value();
    };
    asio::co_spawn(io, wait, asio::detached);
    io.run();
    EXPECT_TRUE(granted);
    auto third = queue.take_place();
    auto fourth = queue.take_place();
    EXPECT_TRUE(third && fourth);
}

}  // namespace
}  // namespace harvelo
