// A link to a site other than YouTube through the four link routes, read by Debian's real yt-dlp
// through its generic extractor from a local HTTP server, converted by the real ffmpeg.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "support/child.hpp"
#include "support/forms.hpp"
#include "support/media.hpp"
#include "support/media_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_service.hpp"
#include "url/form_urlencoded.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::post_form;
using testing::request;

void run_ffmpeg(const std::string& arguments, const fs::path& output) {
    const auto command = "ffmpeg -v error -y " + arguments + " '" + output.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error{"ffmpeg failed: " + command};
}

class RealSiteLinks : public ::testing::Test {
  protected:
    // A clip, its poster, a page that shows them in a <video> element and a page without one.
    static void SetUpTestSuite() {
        media_ = std::make_unique<testing::TempDir>();
        run_ffmpeg(
            "-f lavfi -i sine=duration=3 -f lavfi -i testsrc=size=160x120:rate=10:duration=3 "
            "-c:v mpeg4 -c:a aac -shortest",
            *media_ / "clip.mp4");
        run_ffmpeg("-f lavfi -i testsrc=size=320x180:duration=1 -frames:v 1",
                   *media_ / "poster.jpg");
        std::ofstream{*media_ / "page.html"}
            << "<!DOCTYPE html><html><head><title>A page with a clip</title></head><body>"
               "<video src=\"clip.mp4\" poster=\"poster.jpg\" controls></video></body></html>\n";
        std::ofstream{*media_ / "plain.html"}
            << "<!DOCTYPE html><html><head><title>Words</title></head><body><p>No video.</p>"
               "</body></html>\n";
        server_ = std::make_unique<testing::MediaServer>(media_->path());
        base_url_ = server_->base_url();
    }
    static void TearDownTestSuite() {
        server_.reset();
        media_.reset();
    }

    testing::TempDir tmp;
    TaskRegistry tasks;
    DownloadRegistry downloads{tmp / "harvelo-downloads"};
    testing::TestService service{tasks, downloads, tmp / "work", "harvelo://localhost",
                                 ToolPaths{"/usr/bin/yt-dlp", "/usr/bin/ffmpeg"}};

    json get(const std::string& route, const std::string& link) {
        const auto reply = request(service.port(), "GET",
                                   route + "?" + serialize_form_urlencoded({{"url", link}}));
        return json::parse(reply.body);
    }

    testing::TaskEnd run(const std::string& route, const std::string& link) {
        const auto reply = post_form(service.port(), route, {{"url", link}, {"format", "mp3"}});
        return testing::wait_for_task(service.port(), json::parse(reply.body).at("taskId"));
    }

    // The file a done task staged, written to the test's folder as `name`.
    fs::path fetched(const testing::TaskEnd& end, const std::string& name) {
        const auto id = end.task.at("downloadId").get<std::string>();
        std::ofstream{tmp / name, std::ios::binary}
            << request(service.port(), "GET", "/download/" + id).body;
        return tmp / name;
    }

    inline static std::unique_ptr<testing::TempDir> media_;
    inline static std::unique_ptr<testing::MediaServer> server_;
    inline static std::string base_url_;
};

TEST_F(RealSiteLinks, APageWithAVideoGivesItsInfoAudioAndVideo) {
    const auto page = base_url_ + "page.html";
    const auto info = get("/youtube/info", page);
    const std::string title = info.at("title");
    EXPECT_TRUE(title.starts_with("A page with a clip")) << info;
    EXPECT_FALSE(info.at("videoId").get<std::string>().empty()) << info;
    // The page names its poster on this machine: the page may not be sent to load it.
    EXPECT_EQ(info.at("thumbnail"), "") << info;
    const auto formats = get("/youtube/formats", page);
    EXPECT_EQ(formats.at("title"), title);
    EXPECT_EQ(formats.at("videoId"), info.at("videoId"));

    const auto audio = run("/youtube/convert", page);
    ASSERT_EQ(audio.task["status"], "done") << audio.task;
    EXPECT_EQ(audio.task["fileName"], title + ".mp3");
    EXPECT_EQ(testing::probe_audio(fetched(audio, "audio.mp3")).codec, "mp3");

    const auto video = run("/youtube/download-video", page);
    ASSERT_EQ(video.task["status"], "done") << video.task;
    EXPECT_EQ(video.task["fileName"], title + ".mp4");
    EXPECT_EQ(testing::probe_audio(fetched(video, "video.mp4")).codec, "aac");
}

TEST_F(RealSiteLinks, ADirectMediaFileIsAVideoOfItsOwn) {
    const auto info = get("/youtube/info", base_url_ + "clip.mp4");
    EXPECT_EQ(info.at("videoId"), "clip");
    EXPECT_EQ(info.at("title"), "clip");
}

TEST_F(RealSiteLinks, APageWithoutAVideoIsNotSupported) {
    const auto plain = base_url_ + "plain.html";
    EXPECT_EQ(get("/youtube/info", plain), json({{"detail", "This site is not supported."}}));
    const auto audio = run("/youtube/convert", plain);
    EXPECT_EQ(audio.task["status"], "error");
    EXPECT_EQ(audio.task["error"], "This site is not supported.");
}

}  // namespace
}  // namespace harvelo
