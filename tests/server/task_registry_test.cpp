/*
 * Drives a TaskRegistry with a hand-set clock and checks what each task reports through its JSON,
 * plus the form of new UUIDs. Tests take an id from new_task, feed it steps, and end it as done,
 * failed or cancelled, then read it back with find_task and task_json. Time moves just when a test
 * adds to now, so expiry needs no waiting. Stopping is a request heard through a token and is
 * separate from the ending, which the job reports itself. The last registry test writes from four
 * threads at once.
 */
#include "state/task_registry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "base/uuid.hpp"

namespace harvelo {
namespace {

using namespace std::chrono_literals;

class Registry : public ::testing::Test {
  protected:
    // Declared before tasks, whose clock lambda reads it through this on each call; adding to now
    // therefore ages the tasks already made.
    std::chrono::steady_clock::time_point now{};
    TaskRegistry tasks{[this] { return now; }};

    nlohmann::json json_of(const std::string& id) {
        return nlohmann::json::parse(task_json(*tasks.find_task(id)));
    }
};

TEST_F(Registry, ProgressOnlyRisesAndIsCappedAt100) {
    const auto id = tasks.new_task();
    tasks.set_step(id, {.phase = "download", .progress = 60});
    tasks.set_step(id, {.phase = "download", .progress = 40});
    EXPECT_EQ(json_of(id)["progress"], 60);
    // A step without a progress value leaves the 60 in place instead of resetting it to 0.
    tasks.set_step(id, {.phase = "download"});
    EXPECT_EQ(json_of(id)["progress"], 60);
    tasks.set_step(id, {.phase = "download", .progress = 150});
    EXPECT_EQ(json_of(id)["progress"], 100);
}

TEST_F(Registry, DoneAfterErrorKeepsTheErrorText) {
    const auto id = tasks.new_task();
    tasks.set_step(id, {.phase = "download", .progress = 30});
    tasks.set_error(id, "broken");
    // Failing does not touch progress; the 30 reached before the error stays until set_done raises
    // it to 100.
    EXPECT_EQ(json_of(id)["progress"], 30);
    tasks.set_done(id, FinishedFile{"dl", "Song.mp3"});
    const auto json = json_of(id);
    EXPECT_EQ(json["status"], "done");
    EXPECT_EQ(json["progress"], 100);
    EXPECT_EQ(json["error"], "broken");
    EXPECT_EQ(json["downloadId"], "dl");
    EXPECT_EQ(json["fileName"], "Song.mp3");
}

TEST_F(Registry, AStepReplacesPhaseAndAllFourTextsWithItsProgress) {
    const auto id = tasks.new_task();
    tasks.set_step(id, {.phase = "download",
                        .progress = 70,
                        .speed = "1MiB/s",
                        .downloaded = "2MiB",
                        .total = "9MiB",
                        .eta = "7",
                        .downloaded_bytes = 2097152,
                        .total_bytes = 9437184,
                        .speed_bytes = 1048576});
    EXPECT_EQ(json_of(id)["totalBytes"], 9437184);
    // Nothing is merged from the earlier step: the texts and byte counts left out here must read
    // as null, or a convert phase would show the download's speed.
    tasks.set_step(id, {.phase = "convert", .progress = 72});
    const auto json = json_of(id);
    EXPECT_EQ(json["phase"], "convert");
    EXPECT_EQ(json["progress"], 72);
    for (const char* key :
         {"speed", "downloaded", "total", "eta", "speedBytes", "downloadedBytes", "totalBytes"}) {
        EXPECT_TRUE(json[key].is_null()) << key;
    }
}

TEST_F(Registry, TasksExpireExactlyAfterAnHourWhateverTheirState) {
    const auto running = tasks.new_task();
    const auto done = tasks.new_task();
    tasks.set_done(done, FinishedFile{"x", "x.mp3"});
    // younger starts halfway, so it is 1800 s old when the sweep takes the two that have reached
    // 3600 s.
    now += 1800s;
    const auto younger = tasks.new_task();
    now += 1800s;  // the first two are exactly 3600 s old
    tasks.cleanup_tasks();
    EXPECT_FALSE(tasks.find_task(running));
    EXPECT_FALSE(tasks.find_task(done));
    ASSERT_TRUE(tasks.find_task(younger));
    // A swept task ignores its job's late reports.
    tasks.set_done(running, FinishedFile{"late", "late.mp3"});
    EXPECT_FALSE(tasks.find_task(running));
}

TEST_F(Registry, OnlyARunningTaskCanBeAskedToStop) {
    const auto stopped = [this](const std::string& id) {
        return tasks.stop_token(id).stop_requested();
    };
    // Ids of no task, of any form, can never be stopped.
    const auto a = tasks.new_task();
    // The last id is a real one with a letter added, so a lookup that matched by prefix would
    // wrongly stop task a, which is checked after the loop.
    for (const auto& id : {std::string{"never-existed"}, std::string{},
                           std::string{"0b5e4ef2-5d8c-4c1e-9a47-1f0d3c2b7a60"}, a + "x"}) {
        tasks.request_cancel(id);
        EXPECT_FALSE(stopped(id)) << id;
        EXPECT_FALSE(tasks.stop_token(id).stop_possible()) << id;
    }
    EXPECT_FALSE(stopped(a));
    // An ended task is not stopped any more.
    const auto b = tasks.new_task();
    tasks.set_done(b, FinishedFile{"x", "x.mp3"});
    tasks.request_cancel(b);
    EXPECT_FALSE(stopped(b));
    // A running task's job hears of the stop through the token it took at its start; ending it
    // cancelled keeps its progress.
    const auto token = tasks.stop_token(a);
    int heard = 0;
    // The callback runs on the first stop request made to the token's state; a second
    // request_cancel finds the stop already requested, so heard stays at 1.
    const std::stop_callback count{token, [&heard] { ++heard; }};
    tasks.set_step(a, {.phase = "convert", .progress = 40});
    tasks.request_cancel(a);
    tasks.request_cancel(a);
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(token.stop_requested());
    tasks.set_cancelled(a);
    const auto json = json_of(a);
    EXPECT_EQ(json["status"], "cancelled");
    EXPECT_EQ(json["progress"], 40);
    EXPECT_TRUE(json["error"].is_null());
}

TEST_F(Registry, ConcurrentUpdatesKeepProgressMonotonic) {
    const auto id = tasks.new_task();
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int p = 0; p <= 100; ++p) {
                // Writer t starts at t * 25 and wraps after 100: for t = 1 the values run 25 to
                // 100, then 0 to 24. Falling values thus race with rising ones, and each writer
                // passes 100 once.
                tasks.set_step(id, {.phase = "convert",
                                    .progress = static_cast<std::uint8_t>((p + t * 25) % 101),
                                    .speed = "s",
                                    .downloaded = "d",
                                    .total = "t",
                                    .eta = "e"});
            }
        });
    }
    // Destroying the jthreads joins them, so the read below comes after the last write.
    writers.clear();
    EXPECT_EQ(json_of(id)["progress"], 100);
}

TEST(Uuid, CanonicalVersion4) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const auto id = new_uuid_v4();
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t k = 0; k < id.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                ASSERT_EQ(id[k], '-') << id;
            } else {
                // The cast is needed because isxdigit and isupper are undefined for negative char
                // values. isxdigit also accepts A to F, hence the second test.
                ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(id[k])) &&
                            !std::isupper(static_cast<unsigned char>(id[k])))
                    << id;
            }
        }
        // Index 14 follows the hyphen at 13 and holds the version; index 19 follows the one at 18
        // and holds the variant, whose top bits 10 leave 8, 9, a or b.
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string{"89ab"}.find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace harvelo
