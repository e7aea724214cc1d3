// What yt-dlp's answers can cost the headless service: a metadata dump far over its cap, dumps of
// tens of megabytes at once, and a flood on standard error. The service must stay under 64 MiB
// resident at its peak and still answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "support/http_client.hpp"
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

    const auto peak = testing::peak_resident_kib(service.pid());
    std::printf(
        "resident memory: %ld KiB at start; at most %ld KiB through a 100 MB dump, three 30 MiB "
        "dumps at once and 300 MiB on standard error; %ld KiB after\n",
        start, peak, testing::resident_kib(service.pid()));
#ifndef __SANITIZE_ADDRESS__
    // The sanitizer's own bookkeeping is not the service's.
    EXPECT_LT(peak, 64 * 1024);
#endif
}

}  // namespace
}  // namespace harvelo
