// A thousand conversions in a row through the headless service, each saved: what the service
// holds afterwards (descriptors, threads, resident memory) is what it held after the first few.
// HARVELO_SOAK_CONVERSIONS sets another count (the sanitizer build runs fewer: it is slower).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/forms.hpp"
#include "support/media.hpp"
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"

namespace harvelo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Holdings {
    std::size_t descriptors = 0;
    long threads = 0;
    long resident_kib = 0;
};

// What the service holds once it is at rest: the least of a few samples, since a connection the
// client has just closed, or a child being reaped, may still hold a descriptor for an instant.
Holdings holdings(pid_t pid) {
    Holdings least{SIZE_MAX, LONG_MAX, LONG_MAX};
    for (int sample = 0; sample < 10; ++sample) {
        std::this_thread::sleep_for(50ms);
        least.descriptors = std::min(least.descriptors, testing::open_descriptors(pid));
        least.threads = std::min(least.threads, testing::thread_count(pid));
        least.resident_kib = std::min(least.resident_kib, testing::resident_kib(pid));
    }
    return least;
}

int conversions_wanted() {
    const char* text = std::getenv("HARVELO_SOAK_CONVERSIONS");
    return text != nullptr ? std::atoi(text) : 1000;
}

TEST(Soak, AThousandConversionsLeaveDescriptorsThreadsAndMemoryFlat) {
    testing::TempDir tmp;
    testing::make_tone(tmp / "tone.wav", 1);
    std::ifstream in{tmp / "tone.wav", std::ios::binary};
    const std::string tone{std::istreambuf_iterator<char>{in}, {}};
    const auto service = testing::start_service_process(tmp.path());
    const auto port = service.port;
    ASSERT_NE(port, 0);
    const auto saved = (tmp / "saved.mp3").string();

    const auto convert_and_save = [&] {
        const auto reply = testing::post_form(
            port, "/convert", {{"file", tone, true}, {"format", "mp3"}, {"bitrate", "128"}});
        ASSERT_EQ(reply.status, 200u) << reply.body;
        const auto end = testing::wait_for_task(
            port, nlohmann::json::parse(reply.body).at("taskId").get<std::string>());
        ASSERT_EQ(end.task["status"], "done") << end.task.dump();
        const auto save = testing::request(
            port, "POST", "/save", {{"Content-Type", "application/json"}},
            nlohmann::json{{"downloadId", end.task["downloadId"]}, {"path", saved}}.dump());
        ASSERT_EQ(save.status, 200u) << save.body;
    };

    const int total = conversions_wanted();
    const int warm_up = std::min(50, total);
    for (int i = 0; i < warm_up; ++i) ASSERT_NO_FATAL_FAILURE(convert_and_save());
    const auto before = holdings(service.pid());
    for (int i = warm_up; i < total; ++i) ASSERT_NO_FATAL_FAILURE(convert_and_save());
    const auto after = holdings(service.pid());

    std::printf(
        "after %d conversions: descriptors %zu, threads %ld, resident %ld KiB; "
        "after %d: descriptors %zu, threads %ld, resident %ld KiB\n",
        warm_up, before.descriptors, before.threads, before.resident_kib, total, after.descriptors,
        after.threads, after.resident_kib);
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(after.threads, before.threads);
#ifndef __SANITIZE_ADDRESS__
    // The finished tasks are kept for an hour: a few hundred bytes each.
    EXPECT_LT(after.resident_kib - before.resident_kib, 4 * 1024);
#endif
}

}  // namespace
}  // namespace harvelo
