// The life of a task through the routes: an abort stops whatever step the job is in, and a
// failed yt-dlp run tells the user why. Real ffmpeg, the fake yt-dlp.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "support/forms.hpp"
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_service.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::FormPart;
using testing::post_form;
using testing::request;

std::string link_to(const std::string& id) { return "https://youtu.be/" + id; }

// /proc separates the arguments with NUL bytes, hence the delimiter. For a process that has ended
// nothing can be read and the list is empty, so callers must check before they take the first
// element.
std::vector<std::string> arguments_of(pid_t pid) {
    std::ifstream cmdline{"/proc/" + std::to_string(pid) + "/cmdline"};
    std::vector<std::string> args;
    for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
    return args;
}

// The ffmpeg conversions this process runs (the length probe has no "-progress").
std::set<pid_t> conversions() {
    // The service runs inside the test process, so the ffmpeg runs it starts are children of this
    // very process.
    std::set<pid_t> found;
    for (const pid_t child : testing::children_of(getpid())) {
        const auto args = arguments_of(child);
        if (!args.empty() && args.front().ends_with("ffmpeg") &&
            std::ranges::find(args, "-progress") != args.end()) {
            found.insert(child);
        }
    }
    return found;
}

// Waits up to 30 s for `ready`; whether it came.
bool wait_until(const std::function<bool()>& ready) {
    // 3000 rounds of 10 ms, plus whatever `ready` itself takes. It is asked before the first
    // sleep, so a condition that already holds costs no time.
    for (int i = 0; i < 3000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class TaskLife : public testing::FakeYtDlpTest {
  protected:
    // Made once for the whole suite, since encoding hours of sound for each test would be slow.
    // The bytes are kept in memory, ready to be put into each upload form.
    static void SetUpTestSuite() {
        quiet_ = std::make_unique<testing::TempDir>();
        // Three hours of quiet: 2 MB to upload, seconds of work for the MP3 encoder.
        const auto file = quiet_->path() / "quiet.flac";
        const std::string make =
            "ffmpeg -v error -y -f lavfi -i anullsrc=r=8000:cl=mono:d=10800 " + file.string();
        ASSERT_EQ(std::system(make.c_str()), 0);
        std::ifstream in{file, std::ios::binary};
        quiet_flac_ = std::string{std::istreambuf_iterator<char>{in}, {}};
    }
    static void TearDownTestSuite() { quiet_.reset(); }

    void SetUp() override {
        // The folder and the variable come before the service starts, so the fake yt-dlp finds
        // both from its first run.
        fs::create_directory(tmp / "pids");
        set_fake("FAKE_YTDLP_PIDS", tmp / "pids");
        start_service();
    }

    std::string start(const std::string& route, const std::vector<FormPart>& form) {
        const auto reply = post_form(port(), route, form);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // A reply without a taskId gives an empty id.
        EXPECT_EQ(reply.status, 200u) << reply.body;
        return json::parse(reply.body).value("taskId", "");
    }
    std::string start_quiet_conversion() {
        return start("/convert", {{"file", quiet_flac_, true}, {"format", "mp3"}});
    }
    // The fake leaves a file under its name in this folder once it runs, which tells the test that
    // a download has begun.
    bool fake_started(const std::string& name) const { return fs::exists(tmp / "pids" / name); }

    // What a stopped job may not leave: a work folder, a staged file, a child of this process.
    void expect_nothing_left() const {
        std::error_code ec;
        // The right side is read after the call, so it sees the error the call set: a work folder
        // that does not exist counts as empty.
        EXPECT_TRUE(fs::is_empty(tmp / "work", ec) || ec);
        // Empty folders may stay behind; only regular files count as leftovers.
        for (const auto& entry : fs::recursive_directory_iterator{downloads.folder(), ec}) {
            EXPECT_FALSE(entry.is_regular_file()) << entry.path();
        }
        // A killed child may take a moment to be reaped, so this waits instead of looking once.
        EXPECT_TRUE(wait_until([] { return testing::children_of(getpid()).empty(); }));
    }

    inline static std::unique_ptr<testing::TempDir> quiet_;
    inline static std::string quiet_flac_;
};

TEST_F(TaskLife, AnAbortStopsEveryStepOfEveryJob) {
    struct Case {
        std::string step;
        std::string route;
        std::vector<FormPart> form;
        std::function<bool()> under_way;
    };
    const auto converting = [] { return !conversions().empty(); };
    // The measuring run and the encoding run are both ffmpeg with "-progress". Only the measuring
    // run asks its filter to print JSON, and that argument tells them apart.
    const auto measuring_loudness = [] {
        return std::ranges::any_of(conversions(), [](pid_t pid) {
            return std::ranges::any_of(arguments_of(pid), [](const std::string& arg) {
                return arg.ends_with(":print_format=json");
            });
        });
    };
    const auto downloading = [this] { return fake_started("yt-dlp"); };
    const Case cases[] = {
        {"conversion of an upload",
         "/convert",
         {{"file", quiet_flac_, true}, {"format", "mp3"}},
         converting},
        {"download of audio",
         "/youtube/convert",
         {{"url", link_to("silentLong0")}, {"format", "mp3"}},
         downloading},
        {"conversion of audio from a link",
         "/youtube/convert",
         {{"url", link_to("hoursQuiet0")}, {"format", "mp3"}},
         converting},
        {"measurement of the loudness of an upload",
         "/convert",
         {{"file", quiet_flac_, true}, {"format", "mp3"}, {"loudness", "on"}},
         measuring_loudness},
        {"measurement of the loudness of audio from a link",
         "/youtube/convert",
         {{"url", link_to("hoursQuiet0")}, {"format", "mp3"}, {"loudness", "on"}},
         measuring_loudness},
        {"download of a video",
         "/youtube/download-video",
         {{"url", link_to("silentLong0")}},
         downloading},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // Without this the file from the earlier audio download would still be there, and the
        // video case would seem under way before its download began.
        fs::remove_all(tmp / "pids");
        fs::create_directory(tmp / "pids");
        const auto id = start(c.route, c.form);
        // The abort has to fall into the step the case names. Sent sooner, it would stop the job
        // in an earlier step and that one would go untested.
        ASSERT_TRUE(wait_until(c.under_way));
        EXPECT_EQ(request(port(), "POST", "/abort/" + id).body, R"({"aborted":true})");
        const auto end = testing::wait_for_task(port(), id, 30s).task;
        EXPECT_EQ(end["status"], "cancelled") << end;
        // A cancelled task is no failure, so it carries no error message.
        EXPECT_TRUE(end["error"].is_null());
        expect_nothing_left();
    }
}

// A cancelled conversion gives its turn up at once: the next waiting one starts while the
// cancelled one's ffmpeg is gone.
TEST_F(TaskLife, ACancelledConversionsTurnGoesToTheNextInLine) {
    // One turn for each hardware thread. hardware_concurrency may return 0 when it does not know,
    // hence the floor of 1.
    const auto turns = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> running;
    for (unsigned i = 0; i < turns; ++i) running.push_back(start_quiet_conversion());
    ASSERT_TRUE(wait_until([&] { return conversions().size() == turns; }));
    const auto before = conversions();
    const auto waiting = start_quiet_conversion();
    // Gives the extra conversion time to start, should it wrongly not wait. Without the pause the
    // next check could pass merely for being early.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(conversions(), before);  // every turn is taken
    // A task that waits for its turn stands at 5: it was accepted, but its ffmpeg has not begun.
    EXPECT_EQ(tasks.find_task(waiting)->progress, 5);

    request(port(), "POST", "/abort/" + running.front());
    // Both conditions are needed. With four turns, {a,b,c,d} has to become {b,c,d,e}: the count
    // alone already holds before the abort, and a changed set alone would hold at {b,c,d}, when no
    // one has taken the turn yet.
    EXPECT_TRUE(wait_until([&] {
        const auto now = conversions();
        return now.size() == turns && now != before;
    }));
    EXPECT_EQ(testing::wait_for_task(port(), running.front(), 30s).task["status"], "cancelled");

    // The waiting one joins the list so that all of them are stopped. The first gets a second
    // abort, whose answer is not looked at.
    running.push_back(waiting);
    for (const auto& id : running) request(port(), "POST", "/abort/" + id);
    for (const auto& id : running) testing::wait_for_task(port(), id, 30s);
    expect_nothing_left();
}

// What the user reads when yt-dlp fails: its last ERROR line in plain words, else the route's
// own sentence; the service's log keeps what yt-dlp said.
TEST_F(TaskLife, YtdlpsErrorLineDecidesTheMessage) {
    struct Case {
        std::string error_lines;
        std::string audio;  // the message of the audio job
        std::string video;  // and of the video job, when not the same
    };
    constexpr auto sign_in =
        "YouTube asks for a signed-in user. Choose a browser where you are signed in to YouTube in "
        "Settings (\"Use sign-in from\"), then try again.";
    constexpr auto tools =
        "yt-dlp could not get this video from YouTube; it may be out of date "
        "or lack a JavaScript runtime. Open Tools to update it.";
    constexpr auto offline =
        "Could not reach YouTube. Check your internet connection and try again.";
    // The second case has a warning before its error, to show that the ERROR line decides. The
    // last matches no known pattern, so each route falls back to its own sentence; only there do
    // the two messages differ.
    const Case cases[] = {
        {"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\xE2\x80\x99re not a bot. Use "
         "--cookies-from-browser or --cookies for the authentication.",
         sign_in, sign_in},
        {"WARNING: [youtube] nsig extraction failed\nERROR: unable to download video data: HTTP "
         "Error 403: Forbidden",
         tools, tools},
        {"ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: <urlopen error [Errno -2] "
         "Name or service not known> (caused by URLError(gaierror(-2, 'Name or service not "
         "known')))",
         offline, offline},
        {"ERROR: something nobody has seen before",
         "Could not download audio from YouTube. The video may be unavailable or region-locked.",
         "Could not download video. Try a different resolution."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error_lines);
        set_fake("FAKE_YTDLP_ERROR", c.error_lines);
        for (const char* route : {"/youtube/convert", "/youtube/download-video"}) {
            SCOPED_TRACE(route);
            ::testing::internal::CaptureStderr();
            const auto id = start(route, {{"url", link_to("unknownVid0")}, {"format", "mp3"}});
            const auto end = testing::wait_for_task(port(), id).task;
            // The capture covers the job from its start to its end, as the service logs from this
            // same process. Taken before the task had ended, it could miss the lines about the
            // failure.
            const auto log = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(end["status"], "error");
            // The std::string makes this a comparison of the texts; two plain char pointers would
            // be compared by address.
            EXPECT_EQ(end["error"], route == std::string{"/youtube/convert"} ? c.audio : c.video);
            EXPECT_NE(log.find("Task " + id + ": fake-yt-dlp failed (exit code 1)"),
                      std::string::npos)
                << log;
            // With no line break rfind gives npos, and npos + 1 wraps round to 0, so the whole
            // text is taken. In the two-line case it is the part after the break, the ERROR line.
            const auto last_line = c.error_lines.substr(c.error_lines.rfind('\n') + 1);
            EXPECT_NE(log.find("    " + last_line), std::string::npos) << log;
        }
    }
    // The video's information: the same words, as the route's refusal.
    set_fake("FAKE_YTDLP_ERROR", cases[0].error_lines);
    // This route starts no task: it answers the request itself, so the message comes back at once
    // as the detail of a 400.
    const auto info = request(port(), "GET", "/youtube/info?url=" + link_to("unknownVid0"));
    EXPECT_EQ(info.status, 400u);
    EXPECT_EQ(json::parse(info.body)["detail"], sign_in);
}

}  // namespace
}  // namespace harvelo
