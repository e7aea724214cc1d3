// The four video-link routes over a real socket, with a fake yt-dlp that checks its command line
// and the real ffmpeg.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "support/forms.hpp"
#include "support/hanging_tool.hpp"
#include "support/media.hpp"
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_service.hpp"
#include "url/form_urlencoded.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::FormPart;
using testing::post_form;
using testing::request;

constexpr auto audio_failed =
    "Could not download audio from YouTube. The video may be unavailable or region-locked.";
constexpr auto video_failed = "Could not download video. Try a different resolution.";

std::string link_to(const std::string& id) { return "https://youtu.be/" + id; }

std::string query_for(const std::string& link) {
    std::string query{"?"};
    query.append(serialize_form_urlencoded({{"url", link}}));
    return query;
}

std::string repeated(std::string_view text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

pid_t read_pid(const fs::path& file) {
    pid_t pid = 0;
    std::ifstream{file} >> pid;
    return pid;
}

class LinkRoutes : public testing::FakeYtDlpTest {
  protected:
    void SetUp() override {
        // The fake writes its helpers' pids and the command lines it was given into the test's
        // own folder.
        fs::create_directory(tmp / "pids");
        set_fake("FAKE_YTDLP_PIDS", tmp / "pids");
        set_fake("FAKE_YTDLP_LOG", tmp / "commands.log");
        start_service();
    }
    void TearDown() override {
        FakeYtDlpTest::TearDown();
        for (const auto& entry : fs::directory_iterator{tmp / "pids"}) {
            kill(read_pid(entry.path()), SIGKILL);
        }
    }

    std::vector<std::string> work_folders() const {
        std::vector<std::string> found;
        std::error_code ec;
        for (fs::directory_iterator it{tmp / "work", ec}, end; !ec && it != end; it.increment(ec)) {
            const auto name = it->path().filename().string();
            if (name.starts_with("ytaudio-") || name.starts_with("ytvideo-")) found.push_back(name);
        }
        return found;
    }

    // The arguments of the last command the fake was given.
    json last_command() const {
        std::ifstream log{tmp / "commands.log"};
        std::string line;
        std::string last;
        while (std::getline(log, line)) last = line;
        return json::parse(last);
    }

    std::string start(const std::string& route, const std::vector<FormPart>& form) {
        const auto reply = post_form(port(), route, form);
        EXPECT_EQ(reply.status, 200u) << reply.body;
        return json::parse(reply.body).at("taskId").get<std::string>();
    }

    testing::TaskEnd run(const std::string& route, const std::vector<FormPart>& form) {
        return testing::wait_for_task(port(), start(route, form));
    }

    testing::HttpReply get(const std::string& route, const std::string& link) {
        return request(port(), "GET", route + query_for(link));
    }

    // Waits until the fake has written the pid file `name`.
    pid_t wait_for_pid(const std::string& name) {
        for (int i = 0; i < 500 && !fs::exists(tmp / "pids" / name); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(20ms);  // the file is written, not just created
        return read_pid(tmp / "pids" / name);
    }
};

TEST_F(LinkRoutes, InfoTellsTheVideo) {
    struct Case {
        std::string id;
        unsigned status;
        std::string body;
    };
    const Case cases[] = {
        {"Ab3_dE-fG9h", 200,
         R"({"videoId":"Ab3_dE-fG9h","title":"A \"quoted\" title é","channelTitle":"The channel","thumbnail":"https://i.ytimg.com/b.jpg","audioBitrate":129,"duration":null})"},
        {"thumbHttp00", 200,
         R"({"videoId":"thumbHttp00","title":"","channelTitle":"","thumbnail":"https://i.ytimg.com/vi/thumbHttp00/hqdefault.jpg","audioBitrate":null,"duration":null})"},
        {"noThumbs000", 200,
         R"({"videoId":"noThumbs000","title":"","channelTitle":"C","thumbnail":"https://i.ytimg.com/vi/noThumbs000/hqdefault.jpg","audioBitrate":129,"duration":null})"},
        {"exitsOne000", 400,
         R"({"detail":"Could not retrieve YouTube video information. The video may be unavailable or region-locked."})"},
        // yt-dlp's error line says why, in the user's words.
        {"unknownVid0", 400,
         R"({"detail":"YouTube says this video is unavailable: it may have been removed or its channel closed. Check the link."})"},
        {"badJson0000", 500, R"({"detail":"Failed to parse video info."})"},
        // Only web addresses reach the page as its image; texts are cut at 1,000 bytes, between
        // two characters.
        {"thumbJs0000", 200,
         R"({"videoId":"thumbJs0000","title":"T","channelTitle":"","thumbnail":"https://i.ytimg.com/vi/thumbJs0000/hqdefault.jpg","audioBitrate":null,"duration":null})"},
        {"thumbFile00", 200,
         R"({"videoId":"thumbFile00","title":"T","channelTitle":"","thumbnail":"https://i.ytimg.com/vi/thumbFile00/hqdefault.jpg","audioBitrate":null,"duration":null})"},
        {"thumbData00", 200,
         R"({"videoId":"thumbData00","title":"T","channelTitle":"","thumbnail":"https://i.ytimg.com/vi/thumbData00/hqdefault.jpg","audioBitrate":null,"duration":null})"},
        {"longTexts00", 200,
         R"({"videoId":"longTexts00","title":")" + repeated("\u00e9", 500) +
             R"(","channelTitle":")" + repeated("c", 1000) +
             R"(","thumbnail":"https://i.ytimg.com/vi/longTexts00/hqdefault.jpg","audioBitrate":null,"duration":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto reply = get("/youtube/info", link_to(c.id));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.field("content-type"), "text/plain; charset=utf-8");
    }
    // yt-dlp gets the canonical address of the video, never the text as sent.
    const std::string canonical = "https://www.youtube.com/watch?v=Ab3_dE-fG9h";
    for (const auto* link : {"https://www.youtube.com/watch?v=Ab3_dE-fG9h&list=PL1&x=%20",
                             "HTTP://M.YouTube.com:8080/shorts/Ab3_dE-fG9h/x?si=1",
                             " https://youtu.be/Ab3_dE-fG9h\n"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(get("/youtube/info", link).status, 200u);
        EXPECT_EQ(last_command(),
                  json({"-J", "--no-playlist", "--no-warnings", "--no-color", canonical}));
    }
}

// Links that another URL reader could take to name a host other than the one checked are
// refused by every route before yt-dlp runs.
TEST_F(LinkRoutes, LinksThatCouldNameAnotherHostAreRefused) {
    for (const auto* link : {
             "https://evil.example%00@www.youtube.com/watch?v=Ab3_dE-fG9h",
             "https://www.youtube.com\\@evil.example/watch?v=Ab3_dE-fG9h",
             "https://www.youtube.com\\evil.example/watch?v=Ab3_dE-fG9h",
             "https://user@youtu.be/Ab3_dE-fG9h",
             "https://:pass@www.youtube.com/watch?v=Ab3_dE-fG9h",
             "https://www.you\ttube.com/watch?v=Ab3_dE-fG9h",
             "https://www.youtube.com/watch?v=Ab3_dE-fG9h\x01&t=1",
         }) {
        SCOPED_TRACE(link);
        EXPECT_EQ(get("/youtube/info", link).body,
                  R"({"detail":"Please provide a valid YouTube video URL."})");
        EXPECT_EQ(get("/youtube/formats", link).body, R"({"detail":"Invalid YouTube URL."})");
        EXPECT_EQ(post_form(port(), "/youtube/convert", {{"url", link}, {"format", "mp3"}}).body,
                  R"({"detail":"Please provide a valid YouTube video URL."})");
        EXPECT_EQ(post_form(port(), "/youtube/download-video", {{"url", link}}).body,
                  R"({"detail":"Invalid YouTube URL."})");
    }
    EXPECT_FALSE(fs::exists(tmp / "commands.log"));
}

TEST_F(LinkRoutes, FormatsListTheMp4Resolutions) {
    const auto reply = get("/youtube/formats", link_to("Ab3_dE-fG9h"));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"formats":[{"filesize":0,"format_id":"137","resolution":"1080p"},)"
                          R"({"filesize":2000,"format_id":"22","resolution":"720p"},)"
                          R"({"filesize":0,"format_id":"","resolution":"480p"},)"
                          R"({"filesize":1000,"format_id":"18","resolution":"360p"}],)"
                          R"("title":"A \"quoted\" title é","videoId":"Ab3_dE-fG9h"})");
    EXPECT_EQ(get("/youtube/formats", link_to("noThumbs000")).body,
              R"({"formats":[{"filesize":0,"format_id":"best","resolution":"best"}],)"
              R"("title":"","videoId":"noThumbs000"})");
    EXPECT_EQ(get("/youtube/formats", link_to("exitsOne000")).body,
              R"({"detail":"Could not fetch video formats."})");
    EXPECT_EQ(get("/youtube/formats", link_to("badJson0000")).status, 500u);
}

// Six pages asking at once start three yt-dlp runs; the others wait for a turn and are then
// answered too.
TEST_F(LinkRoutes, AtMostThreeMetadataRunsAtOnce) {
    std::atomic<int> answered{0};
    std::atomic<int> ended{0};
    {
        std::vector<std::jthread> pages;
        for (int i = 0; i < 6; ++i) {
            pages.emplace_back([&, i] {
                const auto route = i % 2 == 0 ? "/youtube/info" : "/youtube/formats";
                if (get(route, link_to("slowMeta000")).status == 200) ++answered;
                ++ended;
            });
        }
        std::size_t most = 0;
        // Until every request has its answer, whatever it is: a failed one must not hold the
        // watch forever.
        while (ended < 6 && most <= 3) {
            std::size_t running = 0;
            for (const auto& entry : fs::directory_iterator{tmp / "pids"}) {
                running += entry.path().filename().string().starts_with("meta-") ? 1 : 0;
            }
            most = std::max(most, running);
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(most, 3u);
    }
    EXPECT_EQ(answered, 6);
}

TEST_F(LinkRoutes, QueriesAndLinksThatAreRefused) {
    const auto info = get("/youtube/info", "https://youtube.com/watch?v=Ab3_dE-fG9");
    EXPECT_EQ(info.status, 400u);
    EXPECT_EQ(info.body, R"({"detail":"Please provide a valid YouTube video URL."})");
    const auto formats = get("/youtube/formats", "youtube.co/watch?v=Ab3_dE-fG9h");
    EXPECT_EQ(formats.body, R"({"detail":"Invalid video link."})");
    for (const char* target : {"/youtube/info", "/youtube/formats?link=x",
                               "/youtube/info?url=a&url=b", "/youtube/formats?url"}) {
        SCOPED_TRACE(target);
        const auto reply = request(port(), "GET", target);
        const bool one_empty_url = target == std::string{"/youtube/formats?url"};
        EXPECT_EQ(reply.status, 400u);
        if (!one_empty_url) {
            EXPECT_FALSE(reply.body.starts_with("{")) << reply.body;
        }
    }
    EXPECT_EQ(request(port(), "POST", "/youtube/info").status, 405u);
}

TEST_F(LinkRoutes, AudioFromRequestToStagedFile) {
    const auto end = run("/youtube/convert", {{"url", "x"},
                                              {"url", link_to("Ab3_dE-fG9h")},
                                              {"format", " FLAC "},
                                              {"other", "ignored"}});
    ASSERT_EQ(end.task["status"], "done") << end.task;
    EXPECT_TRUE(std::ranges::is_sorted(end.progress_seen));
    // The download's phase comes first, the conversion's last; a progress value and its phase
    // are set one after the other, so a poll may see a new value with the phase before it.
    EXPECT_EQ(end.phases_seen.front(), "download");
    EXPECT_EQ(end.phases_seen.back(), "convert");
    EXPECT_TRUE(work_folders().empty());
    const auto id = end.task["downloadId"].get<std::string>();
    const auto file = request(port(), "GET", "/download/" + id);
    // Offered under the video's title, made a safe file name.
    EXPECT_EQ(end.task["fileName"], "A _quoted_ title é.flac");
    EXPECT_EQ(file.field("content-disposition"),
              "attachment; filename=\"A _quoted_ title é.flac\"");
    std::ofstream{tmp / "out.flac", std::ios::binary} << file.body;
    EXPECT_EQ(testing::probe_audio(tmp / "out.flac").codec, "flac");

    // Any script stays; a video without a title keeps the name by its id.
    const auto song = run("/youtube/convert", {{"url", link_to("songTagged0")}, {"format", "mp3"}});
    EXPECT_EQ(song.task["fileName"], "ライブ «Live» _ Tokyo_ 2024_.mp3");
    const auto untitled =
        run("/youtube/convert", {{"url", link_to("thumbHttp00")}, {"format", "mp3"}});
    EXPECT_EQ(untitled.task["fileName"], "youtube-thumbHttp00.mp3");
}

TEST_F(LinkRoutes, ProgressLinesOnEitherStream) {
    for (const char* stream : {"stdout", "stderr", "both"}) {
        SCOPED_TRACE(stream);
        set_fake("FAKE_YTDLP_STREAM", stream);
        const auto end =
            run("/youtube/convert", {{"url", link_to("Ab3_dE-fG9h")}, {"format", "mp3"}});
        ASSERT_EQ(end.task["status"], "done") << end.task;
        // The download's lines moved the task before the conversion began at 72.
        EXPECT_TRUE(std::ranges::any_of(end.progress_seen, [](int p) { return p > 0 && p < 72; }));
    }
}

TEST_F(LinkRoutes, VideoDownloadsWithTheirSelectors) {
    struct Case {
        std::optional<std::string> format_id;
        std::string selector;
    };
    const Case cases[] = {
        {std::nullopt, "best[ext=mp4]/bestvideo[ext=mp4]+bestaudio[ext=m4a]/best"},
        {"BEST", "BEST[ext=mp4]+bestaudio[ext=m4a]/BEST/best[ext=mp4]"},
        {"", "[ext=mp4]+bestaudio[ext=m4a]//best[ext=mp4]"},
        {"22", "22[ext=mp4]+bestaudio[ext=m4a]/22/best[ext=mp4]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        std::vector<FormPart> form{{"url", link_to("Ab3_dE-fG9h")}};
        if (c.format_id) form.push_back({"format_id", *c.format_id});
        const auto end = run("/youtube/download-video", form);
        ASSERT_EQ(end.task["status"], "done") << end.task;
        EXPECT_EQ(end.task["phase"], "download");
        EXPECT_GE(end.progress_seen.front(), 0);
        for (std::size_t i = 1; i + 1 < end.progress_seen.size(); ++i) {
            EXPECT_GE(end.progress_seen[i], 5);
        }
        const auto command = last_command();
        EXPECT_EQ(command[1], c.selector);
        EXPECT_EQ(command[21], "video-Ab3_dE-fG9h.mp4");
        const std::string folder = command[8];
        EXPECT_TRUE(fs::path{folder}.filename().string().starts_with("ytvideo-")) << folder;
        EXPECT_EQ(end.task["fileName"], "A _quoted_ title é.mp4");
    }
    EXPECT_TRUE(work_folders().empty());
}

TEST_F(LinkRoutes, FormChecksInOrder) {
    struct Case {
        const char* route;
        std::vector<FormPart> form;
        const char* detail;
    };
    const auto good = link_to("Ab3_dE-fG9h");
    const Case cases[] = {
        {"/youtube/convert", {{"url", "bad"}, {"format", "mp4"}}, "Unsupported output format."},
        {"/youtube/convert", {{"url", good}}, "Unsupported output format."},
        {"/youtube/convert",
         {{"url", "bad"}, {"format", "mp3"}, {"bitrate", " 192"}},
         "Unsupported MP3 bitrate."},
        {"/youtube/convert",
         {{"url", good}, {"format", "mp3"}, {"bitrate", "256"}},
         "Unsupported MP3 bitrate."},
        {"/youtube/convert",
         {{"url", "youtu.be/Ab3_dE-fG9"}, {"format", "wav"}, {"bitrate", "256"}},
         "Please provide a valid YouTube video URL."},
        {"/youtube/download-video", {{"format_id", "22"}}, "Invalid video link."},
    };
    const auto bad_format = "The field format_id is not a format of the list.";
    const std::string bad_ids[] = {
        "18]+x[", "22/best", "a b", "137+140", "x\u00e9", "18\n", std::string(129, 'x')};
    for (const auto& format_id : bad_ids) {
        SCOPED_TRACE(format_id);
        const auto reply =
            post_form(port(), "/youtube/download-video", {{"url", good}, {"format_id", format_id}});
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.body, json({{"detail", bad_format}}).dump());
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        const auto reply = post_form(port(), c.route, c.form);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.body, json({{"detail", c.detail}}).dump());
    }
    for (const char* route : {"/youtube/convert", "/youtube/download-video"}) {
        const auto not_a_form =
            request(port(), "POST", route, {{"Content-Type", "text/plain"}}, "url=x");
        EXPECT_EQ(not_a_form.status, 400u);
        EXPECT_FALSE(not_a_form.body.starts_with("{"));
    }
}

TEST_F(LinkRoutes, FailedDownloadsEndWithTheirMessages) {
    struct Case {
        std::string route;
        std::string id;
        std::string error;
    };
    const Case cases[] = {
        {"/youtube/convert", "exitThree00", audio_failed},
        {"/youtube/convert", "unknownVid0",
         "YouTube says this video is unavailable: it may have been removed or its channel closed. "
         "Check the link."},
        {"/youtube/convert", "noFile00000", "Download finished but no audio file found."},
        {"/youtube/download-video", "exitThree00", video_failed},
        {"/youtube/download-video", "noFile00000", video_failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        SCOPED_TRACE(c.id);
        std::vector<FormPart> form{{"url", link_to(c.id)}, {"format", "mp3"}};
        const auto end = run(c.route, form);
        EXPECT_EQ(end.task["status"], "error");
        EXPECT_EQ(end.task["error"], c.error);
        EXPECT_TRUE(work_folders().empty());
    }
}

TEST_F(LinkRoutes, AbortDuringTheDownloadEndsYtdlpAndWhatItStarted) {
    for (const char* route : {"/youtube/convert", "/youtube/download-video"}) {
        SCOPED_TRACE(route);
        fs::remove_all(tmp / "pids");
        fs::create_directory(tmp / "pids");
        const auto id = start(route, {{"url", link_to("silentLong0")}, {"format", "wav"}});
        const auto helper = wait_for_pid("helper");
        const auto ytdlp = wait_for_pid("yt-dlp");
        ASSERT_TRUE(testing::is_running(helper) && testing::is_running(ytdlp));
        EXPECT_EQ(request(port(), "POST", "/abort/" + id).body, R"({"aborted":true})");
        const auto end = testing::wait_for_task(port(), id, 5s);
        EXPECT_EQ(end.task["status"], "cancelled");
        EXPECT_TRUE(end.task["error"].is_null());
        EXPECT_FALSE(testing::is_running(ytdlp));
        EXPECT_FALSE(testing::is_running(helper));
        EXPECT_TRUE(work_folders().empty());
    }
}

TEST_F(LinkRoutes, AGrandchildHoldingThePipesDoesNotHoldTheJob) {
    const auto end = run("/youtube/download-video", {{"url", link_to("grandchild0")}});
    EXPECT_EQ(end.task["status"], "done") << end.task;
    // The run ended when yt-dlp did, and what it left running went with it.
    EXPECT_FALSE(testing::is_running(read_pid(tmp / "pids" / "helper")));
}

// Links to other sites go through the same four routes: yt-dlp gets the link's href, the answers
// keep their shapes, and files without a title are named by the site and yt-dlp's id.
TEST_F(LinkRoutes, OtherSitesThroughTheSameRoutes) {
    const std::string clip = "https://Videos.Example/a/../clip/42?t=1 2";
    const std::string href = "https://videos.example/clip/42?t=1%202";
    const auto info = get("/youtube/info", clip);
    EXPECT_EQ(info.status, 200u);
    EXPECT_EQ(info.body,
              R"({"videoId":"42","title":"A clip from elsewhere","channelTitle":"Someone",)"
              R"("thumbnail":"https://videos.example/42.jpg","audioBitrate":96,"duration":62})");
    EXPECT_EQ(last_command(), json({"-J", "--no-playlist", "--no-warnings", "--no-color", href}));
    EXPECT_EQ(get("/youtube/formats", clip).body,
              R"({"formats":[{"filesize":5000,"format_id":"hls-720","resolution":"720p"}],)"
              R"("title":"A clip from elsewhere","videoId":"42"})");
    EXPECT_EQ(get("/youtube/info", "http://videos.example/untitled").body,
              R"({"videoId":"7/x:y","title":"","channelTitle":"U","thumbnail":"",)"
              R"("audioBitrate":null,"duration":null})");

    struct Case {
        std::string route;
        std::string link;
        std::string file_name;
    };
    const Case cases[] = {
        {"/youtube/convert", clip, "A clip from elsewhere.mp3"},
        {"/youtube/convert", "http://videos.example/untitled", "videos.example-7_x_y.mp3"},
        {"/youtube/convert", "http://videos.example/nothing", "download.mp3"},
        {"/youtube/download-video", clip, "A clip from elsewhere.mp4"},
        {"/youtube/download-video", "http://videos.example/untitled", "videos.example-7_x_y.mp4"},
        {"/youtube/download-video", "http://videos.example/nothing", "download.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route + " " + c.link);
        const auto end = run(c.route, {{"url", c.link}, {"format", "mp3"}});
        ASSERT_EQ(end.task["status"], "done") << end.task;
        EXPECT_EQ(end.task["fileName"], c.file_name);
        const auto command = last_command();
        EXPECT_EQ(command.back(), c.link == clip ? href : c.link);
        if (c.route == "/youtube/download-video") {
            EXPECT_EQ(command[21], "video.mp4");
        }
    }
    EXPECT_TRUE(work_folders().empty());
}

TEST_F(LinkRoutes, ASiteYtdlpCannotReadIsNotSupported) {
    const std::string page = "https://unsupported.example/page";
    constexpr auto not_supported = R"({"detail":"This site is not supported."})";
    EXPECT_EQ(get("/youtube/info", page).body, not_supported);
    EXPECT_EQ(get("/youtube/formats", page).body, not_supported);
    for (const char* route : {"/youtube/convert", "/youtube/download-video"}) {
        SCOPED_TRACE(route);
        const auto end = run(route, {{"url", page}, {"format", "mp3"}});
        EXPECT_EQ(end.task["status"], "error");
        EXPECT_EQ(end.task["error"], "This site is not supported.");
    }
    // Elsewhere, words that name YouTube give way to the routes' own, which name no site.
    const auto unknown = get("/youtube/info", "https://videos.example/unknown");
    EXPECT_EQ(unknown.body,
              R"({"detail":"Could not retrieve video information from the video link. The video )"
              R"(may be unavailable or region-locked."})");
    const auto audio =
        run("/youtube/convert", {{"url", "https://videos.example/unknown"}, {"format", "mp3"}});
    EXPECT_EQ(audio.task["error"],
              "Could not download audio from the video link. The video may be unavailable or "
              "region-locked.");
}

// What is not an http or https link is refused by every route before yt-dlp runs.
TEST_F(LinkRoutes, OnlyPlainHttpLinksReachYtdlp) {
    struct Case {
        std::string link;
        std::string please;   // the answer of the info and audio routes
        std::string invalid;  // the answer of the format and video routes
    };
    const std::string scheme = "Only http and https links are supported.";
    const std::string user = "Links with a user name or password are not supported.";
    const Case cases[] = {
        {"ytsearch:some song", scheme, scheme},
        {"ytsearch10:x", scheme, scheme},
        {"file:///etc/passwd", scheme, scheme},
        {"ftp://videos.example/clip.mp4", scheme, scheme},
        {"https://user:pass@videos.example/clip/42", user, user},
        {"http://someone@videos.example/clip/42", user, user},
        {"https://videos.example/clip/42" + std::string(1, '\0') + "/x",
         "Please provide a valid video link.", "Invalid video link."},
        {"-o/tmp/x", "Please provide a valid video link.", "Invalid video link."},
        {"--exec touch /tmp/x", "Please provide a valid video link.", "Invalid video link."},
        {"videos.example/clip/42", "Please provide a valid video link.", "Invalid video link."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(get("/youtube/info", c.link).body, json({{"detail", c.please}}).dump());
        EXPECT_EQ(get("/youtube/formats", c.link).body, json({{"detail", c.invalid}}).dump());
        EXPECT_EQ(post_form(port(), "/youtube/convert", {{"url", c.link}, {"format", "mp3"}}).body,
                  json({{"detail", c.please}}).dump());
        EXPECT_EQ(post_form(port(), "/youtube/download-video", {{"url", c.link}}).body,
                  json({{"detail", c.invalid}}).dump());
    }
    EXPECT_FALSE(fs::exists(tmp / "commands.log"));
}

// A lookup whose asker has gone is not worth finishing: yt-dlp is stopped at once, long before
// its own time limit.
TEST_F(LinkRoutes, ALookupWhoseClientGoesEndsItsYtdlp) {
    const std::string video = "https://www.youtube.com/watch?v=Ab3_dE-fG9h";
    const std::string playlist = "https://www.youtube.com/playlist?list=PLfake3";
    for (const std::string& target :
         {"/youtube/info" + query_for(video), "/youtube/formats" + query_for(video),
          "/playlist" + query_for(playlist)}) {
        SCOPED_TRACE(target);
        const testing::TempDir folder;
        const testing::HangingTool ytdlp{folder.path(), "yt-dlp"};
        service = std::make_unique<testing::TestService>(
            tasks, downloads, service_tmp(), "harvelo://localhost",
            ToolPaths{ytdlp.path(), "/usr/bin/ffmpeg"});
        const auto pid = ytdlp.start_and_walk_away(port(), target);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(testing::process_ends_within(pid, 10s));
        EXPECT_EQ(request(port(), "GET", "/health").status, 200u);
    }
}

}  // namespace
}  // namespace harvelo
