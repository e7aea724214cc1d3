/*
 * Checks the progress and abort routes over HTTP against a running test service. The tests change
 * tasks directly in the registry that the service was given and then read the replies, so both
 * sides share one state and one hand-set clock. Replies are mostly compared byte for byte, which
 * fixes key order, nulls and escaping as well as the values.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "support/http_client.hpp"
#include "support/test_service.hpp"

namespace harvelo {
namespace {

using namespace std::chrono_literals;
using testing::request;

constexpr auto not_found = R"({"detail":"Task not found or expired."})";

class TaskRoutes : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse: the clock exists before the
    // registry that reads it, and the service goes before the registries it was given.
    std::chrono::steady_clock::time_point now{};
    TaskRegistry tasks{[this] { return now; }};
    DownloadRegistry downloads{"/tmp/harvelo-unused-downloads"};
    testing::TestService service{tasks, downloads, "/tmp/harvelo-unused-work"};

    testing::HttpReply progress(const std::string& id) {
        return request(service.port(), "GET", "/progress/" + id);
    }
};

TEST_F(TaskRoutes, NewTaskReadsAsRunningWithNulls) {
    const auto id = tasks.new_task();
    const auto reply = progress(id);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.field("content-type"), "text/plain; charset=utf-8");
    // The keys stand in alphabetical order and absent values are written as null, not left out; a
    // changed order would fail this comparison although the JSON meant the same.
    EXPECT_EQ(reply.body,
              R"({"downloadId":null,"downloaded":null,"downloadedBytes":null,"error":null,)"
              R"("eta":null,"fileName":null,"phase":"download","progress":0,"speed":null,)"
              R"("speedBytes":null,"status":"running","total":null,"totalBytes":null})");
}

TEST_F(TaskRoutes, FinishedTaskReadsTheSameUntilItExpires) {
    const auto id = tasks.new_task();
    tasks.set_step(id, {.phase = "convert", .eta = "3"});
    tasks.set_done(id, FinishedFile{"d-1", "Grüße.mp3"});
    const std::string done =
        R"({"downloadId":"d-1","downloaded":null,"downloadedBytes":null,"error":null,"eta":"3",)"
        R"("fileName":"Grüße.mp3","phase":"convert","progress":100,"speed":null,)"
        R"("speedBytes":null,"status":"done","total":null,"totalBytes":null})";
    EXPECT_EQ(progress(id).body, done);
    // One second short of the hour the task still reads as done. The next second makes it 3600 s
    // old, and the route answers 404 without the test calling cleanup_tasks.
    now += 3599s;
    EXPECT_EQ(progress(id).body, done);
    now += 1s;
    const auto expired = progress(id);
    EXPECT_EQ(expired.status, 404u);
    EXPECT_EQ(expired.body, not_found);
}

// An abort is answered alike for any id; only a running task is asked to stop, so that aborts of
// made-up ids cost nothing.
TEST_F(TaskRoutes, UnknownIdsAre404AndAbortsAreAnsweredAlike) {
    const std::string unknown = "0b5e4ef2-5d8c-4c1e-9a47-1f0d3c2b7a60";
    // The 7000-character id shows that length alone does not change the answer: it is still 404
    // for progress and 200 for abort.
    for (const std::string& id : {unknown, std::string{"never-made"}, std::string(7000, 'a')}) {
        EXPECT_EQ(progress(id).body, not_found);
        EXPECT_EQ(progress(id).status, 404u);
        const auto abort = request(service.port(), "POST", "/abort/" + id);
        EXPECT_EQ(abort.status, 200u);
        EXPECT_EQ(abort.body, R"({"aborted":true})");
        EXPECT_FALSE(tasks.stop_token(id).stop_requested());
        EXPECT_EQ(progress(id).status, 404u);
    }
}

TEST_F(TaskRoutes, AbortLeavesTheEndingToTheJobAndPathSegmentsArriveDecoded) {
    const auto id = tasks.new_task();
    EXPECT_EQ(request(service.port(), "POST", "/abort/" + id).status, 200u);
    EXPECT_TRUE(tasks.stop_token(id).stop_requested());
    EXPECT_EQ(nlohmann::json::parse(progress(id).body)["status"], "running");

    // The id with its first character percent-encoded arrives decoded.
    const std::string other = tasks.new_task();
    char encoded[4];
    // The format gives a percent sign and two hex digits, so 'a' becomes %61; with the terminating
    // null that fills the four bytes exactly.
    std::snprintf(encoded, sizeof encoded, "%%%02X", static_cast<unsigned char>(other[0]));
    request(service.port(), "POST", "/abort/" + (encoded + other.substr(1)));
    EXPECT_TRUE(tasks.stop_token(other).stop_requested());
}

TEST_F(TaskRoutes, ErrorTextsAreEscapedInsideTheTask) {
    const auto id = tasks.new_task();
    // The two last bytes are the UTF-8 form of é. It must come back unescaped, while the quotes,
    // the backslash, byte 1 and the tab must be escaped for the JSON to stay valid.
    tasks.set_error(id, "say \"no\" \\ \x01 tab\t caf\xc3\xa9");
    const auto body = progress(id).body;
    EXPECT_NE(body.find(R"("error":"say \"no\" \\ \u0001 tab\t café")"), std::string::npos) << body;
    EXPECT_EQ(nlohmann::json::parse(body)["status"], "error");
}

}  // namespace
}  // namespace harvelo
