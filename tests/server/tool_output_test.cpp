// What yt-dlp's answers can cost the headless service: a metadata dump far over its cap, dumps of
// tens of megabytes at once, a flood on standard error, and the metadata line of a download with a
// title of megabytes. The service must stay under 64 MiB resident at its peak and still answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "support/forms.hpp"
#include "support/http_client.hpp"
#include "support/media.hpp"
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"
#include "url/form_urlencoded.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

class ToolOutput : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    testing::ServiceProcess service;

    void SetUp() override {
        testing::use_fake_ytdlp(tmp.path());
        fs::create_directory(tmp / "pids");
        service = testing::start_service_process(tmp.path(),
                                                 {"FAKE_YTDLP_PIDS=" + (tmp / "pids").string()});
        ASSERT_NE(service.port, 0);
    }

    void expect_peak_under_64MiB(const char* through, long start) {
        const auto peak = testing::peak_resident_kib(service.pid());
        std::printf(
            "resident memory: %ld KiB at start; at most %ld KiB through %s; %ld KiB after\n", start,
            peak, through, testing::resident_kib(service.pid()));
#ifndef __SANITIZE_ADDRESS__
        // The sanitizer's own bookkeeping is not the service's.
        EXPECT_LT(peak, 64 * 1024);
#endif
    }

    testing::HttpReply get(const std::string& route, const std::string& id) {
        return testing::request(
            service.port, "GET",
            route + "?" + serialize_form_urlencoded({{"url", "https://youtu.be/" + id}}));
    }
};

TEST_F(ToolOutput, DumpsAndFloodsLeaveTheServiceUnder64MiB) {
    const auto start = testing::resident_kib(service.pid());

    const auto huge = get("/youtube/info", "hugeDump000");
    EXPECT_EQ(huge.status, 400u);
    EXPECT_EQ(huge.body,
              R"({"detail":"The video's information from YouTube is larger than 32 MiB, so it )"
              R"(was not read."})");

    // Three dumps of 30 MiB at once, each read whole.
    std::vector<testing::HttpReply> big(3);
    {
        std::vector<std::jthread> pages;
        for (auto& reply : big)
            pages.emplace_back([&] { reply = get("/youtube/formats", "bigDump0000"); });
    }
    for (const auto& reply : big) {
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.body, R"({"formats":[{"filesize":3,"format_id":"3","resolution":"1080p"},)"
                              R"({"filesize":2,"format_id":"2","resolution":"720p"},)"
                              R"({"filesize":1,"format_id":"1","resolution":"360p"},)"
                              R"({"filesize":0,"format_id":"0","resolution":"144p"}],)"
                              R"("title":"A big video","videoId":"bigDump0000"})");
    }

    const auto flood = get("/youtube/info", "errFlood000");
    EXPECT_EQ(flood.status, 200u) << flood.body;

    expect_peak_under_64MiB(
        "a 100 MB dump, three 30 MiB dumps at once and 300 MiB on standard error", start);
}

// The metadata line of a download: a title of 600 KB is cut to 1,000 bytes at a character
// boundary in the file's tags and in the history; a line of 64 MiB is not read at all, and the
// file is named as one without metadata.
TEST_F(ToolOutput, AHugeTitleIsCutOrNotReadAtAll) {
    const auto start = testing::resident_kib(service.pid());
    std::string cut = "A";
    while (cut.size() + 2 <= 1000) cut += "\u00e9";
    const struct {
        const char* id;
        std::string title;
        std::string tag;
    } cases[] = {
        {"longTitle00", cut, cut},
        {"hugeTitle00", "youtube-hugeTitle00", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto reply = testing::post_form(
            service.port, "/youtube/convert",
            {{"url", std::string{"https://youtu.be/"} + c.id}, {"format", "mp3"}});
        ASSERT_EQ(reply.status, 200u) << reply.body;
        const auto id = nlohmann::json::parse(reply.body).at("taskId").get<std::string>();
        const auto end = testing::wait_for_task(service.port, id).task;
        ASSERT_EQ(end["status"], "done") << end;
        const auto saved = tmp / (std::string{c.id} + ".mp3");
        const nlohmann::json save{{"downloadId", end["downloadId"]}, {"path", saved.string()}};
        ASSERT_EQ(testing::request(service.port, "POST", "/save",
                                   {{"Content-Type", "application/json"}}, save.dump())
                      .status,
                  200u);
        const auto tags = testing::media_facts(saved).tags;
        EXPECT_EQ(tags.contains("title") ? tags.at("title") : "(none)", c.tag);
        const auto source = std::string{"https://www.youtube.com/watch?v="} + c.id;
        const auto history = nlohmann::json::parse(
            testing::request(service.port, "GET",
                             "/history?" + serialize_form_urlencoded({{"source", source}}))
                .body);
        ASSERT_EQ(history["entries"].size(), 1u) << history;
        EXPECT_EQ(history["entries"][0]["title"], c.title);
    }
    expect_peak_under_64MiB("titles of 600 KB and of 64 MiB", start);
}

}  // namespace
}  // namespace harvelo
