// The download command lines that the link jobs build, run by Debian's real yt-dlp through its
// generic extractor against a local HTTP server, then converted by the real ffmpeg, all through
// the jobs' own runners. The links are local, so the routes (which accept only YouTube links)
// are not involved.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "ffmpeg/ffmpeg.hpp"
#include "jobs/progress_steps.hpp"
#include "support/child.hpp"
#include "support/media.hpp"
#include "support/media_server.hpp"
#include "support/run_async.hpp"
#include "support/temp_dir.hpp"
#include "ytdlp/ytdlp.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both programs are addressed by absolute path and must be installed there, while run_ffmpeg below
// finds its ffmpeg through the shell's search path.
const ToolPaths real_tools{"/usr/bin/yt-dlp", "/usr/bin/ffmpeg"};

// The arguments reach the shell unquoted, so it splits them into words, while the output path is
// wrapped in single quotes and must not contain one itself. A non-zero status throws, so a test
// never starts with half-made media.
void run_ffmpeg(const std::string& arguments, const fs::path& output) {
    const auto command = "ffmpeg -v error -y " + arguments + " '" + output.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error{"ffmpeg failed: " + command};
}

// Every progress value that a task shows while a run goes on beside it.
class ProgressWatch {
  public:
    // The thread polls the registry every 2 ms and stores a value only when it differs from the
    // last one stored. A value that lives shorter than one poll can be missed, so the tests read
    // the final progress from the registry and ask of this list only its order and that some
    // middle value was seen.
    ProgressWatch(TaskRegistry& tasks, std::string id)
        : thread_{[this, &tasks, id] {
              while (!stop_) {
                  if (const auto task = tasks.find_task(id)) {
                      if (seen_.empty() || seen_.back() != task->progress) {
                          seen_.push_back(task->progress);
                      }
                  }
                  std::this_thread::sleep_for(2ms);
              }
          }} {}
    // Joining first is what lets seen_ be read without a lock. Call it exactly once before the
    // watch is destroyed, since destroying a std::thread that is still joinable ends the program.
    std::vector<int> stop() {
        stop_ = true;
        thread_.join();
        return seen_;
    }

  private:
    std::atomic<bool> stop_ = false;
    std::vector<int> seen_;
    // Declared last because members are initialised in declaration order: the thread uses stop_
    // and seen_ as soon as it starts.
    std::thread thread_;
};

// The media files and the server are made once and shared by the suite, whereas the work folder,
// the registry and the task are new for each test.
class RealTools : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        media_ = std::make_unique<testing::TempDir>();
        run_ffmpeg("-f lavfi -i sine=frequency=440:duration=30 -c:a aac -b:a 128k",
                   *media_ / "tone.m4a");
        run_ffmpeg(
            "-f lavfi -i sine=duration=10 -f lavfi -i testsrc=size=320x240:rate=25:duration=10 "
            "-c:v mpeg4 -b:v 400k -c:a aac -shortest",
            *media_ / "clip.mp4");
        server_ = std::make_unique<testing::MediaServer>(media_->path());
        // The tests append a bare file name to this, so it has to end with a slash.
        base_url_ = server_->base_url();
    }
    static void TearDownTestSuite() {
        // The server goes first, while the folder it serves still exists.
        server_.reset();
        media_.reset();
    }

    testing::TempDir work;
    TaskRegistry tasks;
    // Its initialiser uses the registry, so it must stay declared after tasks.
    std::string task = tasks.new_task();

    // The scale is the progress value that a complete download reaches: 70 leaves room for a
    // conversion, 100 does not. The result is yt-dlp's exit code, or an error text when there is
    // none.
    std::expected<int, std::string> download(Command command, std::uint8_t scale,
                                             std::vector<int>& progress_seen) {
        ProgressWatch watch{tasks, task};
        auto result =
            testing::run_async(ytdlp_run_progress(std::move(command), {},
                                                  download_steps({tasks, task, {}}, scale)))
                .exit;
        progress_seen = watch.stop();
        return result;
    }

    inline static std::unique_ptr<testing::TempDir> media_;
    inline static std::unique_ptr<testing::MediaServer> server_;
    inline static std::string base_url_;
};

TEST_F(RealTools, AudioDownloadThenConversion) {
    std::vector<int> seen;
    const auto downloaded =
        download(audio_download_command(real_tools, work.path(), "mp3", {}, base_url_ + "tone.m4a"),
                 70, seen);
    ASSERT_EQ(downloaded, 0);
    EXPECT_TRUE(std::ranges::is_sorted(seen));
    // A value strictly between the ends shows that progress lines were read during the run and not
    // just at its end.
    EXPECT_TRUE(std::ranges::any_of(seen, [](int p) { return p > 0 && p < 70; }));
    const auto after_download = *tasks.find_task(task);
    EXPECT_EQ(after_download.progress, 70);
    EXPECT_EQ(after_download.phase, "download");
    EXPECT_EQ(after_download.downloaded, after_download.total);
    EXPECT_TRUE(after_download.total.value_or("").ends_with(" MB"));

    // The target is mp3, yet the download keeps the source's own extension; turning it into mp3 is
    // left to the ffmpeg step.
    const auto input = work / "input.m4a";
    ASSERT_TRUE(fs::exists(input));
    // The conversion is mapped onto 72 to 100, so the task is moved to its start before ffmpeg
    // runs.
    tasks.set_step(task, {.phase = "convert", .progress = 72});
    const auto output = work / "converted.mp3";
    const auto converted = testing::run_async(ffmpeg_run_progress(
        conversion_command(real_tools.ffmpeg, plain_conversion(input, "mp3", "192", output)), {},
        conversion_steps({tasks, task, {}}, 72, 100)));
    EXPECT_EQ(converted.exit, 0);
    EXPECT_EQ(tasks.find_task(task)->progress, 100);
    const auto probe = testing::probe_audio(output);
    EXPECT_EQ(probe.codec, "mp3");
    EXPECT_EQ(probe.bit_rate, 192000);
}

TEST_F(RealTools, VideoDownloadToItsExactPath) {
    std::vector<int> seen;
    const auto output = work / "video-clip.mp4";
    const auto downloaded =
        download(video_download_command(real_tools, "best", work.path(), "video-clip.mp4", {},
                                        base_url_ + "clip.mp4"),
                 100, seen);
    ASSERT_EQ(downloaded, 0);
    EXPECT_TRUE(std::ranges::any_of(seen, [](int p) { return p > 0 && p < 100; }));
    EXPECT_EQ(tasks.find_task(task)->progress, 100);
    EXPECT_EQ(testing::probe_audio(output).codec, "aac");
    // Tagged with what yt-dlp knows of it (a file's title is its name), its metadata beside it.
    EXPECT_EQ(testing::media_facts(output).tags.at("title"), "clip");
    // Directory order is unspecified, hence the sort. Comparing the whole listing also proves that
    // no partial or temporary file stays behind.
    auto files = std::vector<fs::path>(fs::directory_iterator{work.path()}, {});
    std::ranges::sort(files);
    EXPECT_EQ(files, (std::vector<fs::path>{work / "metadata.json", output}));
}

TEST_F(RealTools, AMissingFileFailsTheDownload) {
    std::vector<int> seen;
    const auto downloaded = download(
        audio_download_command(real_tools, work.path(), "mp3", {}, base_url_ + "missing.m4a"), 70,
        seen);
    // A value here means that yt-dlp ran and reported the failure itself through its exit code;
    // failing to run it at all would be the error case.
    ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
    EXPECT_NE(*downloaded, 0);
    EXPECT_EQ(tasks.find_task(task)->progress, 0);
}

}  // namespace
}  // namespace harvelo
