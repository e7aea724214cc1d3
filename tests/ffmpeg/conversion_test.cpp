/*
 * Runs real ffmpeg conversions, and shell scripts in its place, through the runner that turns
 * ffmpeg's progress output into the state of a task. The fixture makes its media once for the
 * suite; each conversion then gets a new task and an output file, which the tests inspect
 * afterwards. The real conversions check codecs, exit codes and the progress reached at the end.
 * The scripts produce what ffmpeg cannot be made to do on demand: a flood of errors, a child that
 * leaves its pipes open. The last test starts a program that does not exist.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "ffmpeg/ffmpeg.hpp"
#include "jobs/progress_steps.hpp"
#include "process/line_tail.hpp"
#include "support/media.hpp"
#include "support/run_async.hpp"
#include "support/temp_dir.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
const fs::path ffmpeg = "/usr/bin/ffmpeg";
using RunResult = std::expected<int, std::string>;

// Inputs made once with ffmpeg's own sources, and a text file.
class Conversion : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, so the inputs are shared and a test must not
    // change them.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testing::TempDir>();
        testing::make_tone(input("tone.wav"), 3);
        testing::make_media(testing::Media::VideoWithAudio, input("video.mp4"));
        testing::make_media(testing::Media::VideoWithoutAudio, input("silent.mp4"));
        testing::make_media(testing::Media::UnknownDuration, input("streamed.webm"));
        testing::make_media(testing::Media::MisleadingTagTone, input("tagged.wav"));
        testing::write_file(input("notes.txt"), "not media\n");
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::string input(const std::string& name) { return (dir_->path() / name).string(); }

    // Converts `name` through the progress runner on a fresh task that the job set to `lo`.
    RunResult convert(const std::string& name, const std::string& format,
                      const std::string& bitrate, std::uint8_t lo = 5, std::uint8_t hi = 100) {
        // Each call replaces `task_` and `output_`, so task() and the checks on the output speak
        // of the latest conversion only.
        task_ = tasks_.new_task();
        tasks_.set_step(task_, {.phase = "convert", .progress = lo});
        // The number keeps conversions within a test apart: out-1.mp3, then out-2.mp3. GoogleTest
        // makes a new fixture for each test, so the count starts again at 1 while the folder
        // stays, and a name can already be there from an earlier test.
        output_ = dir_->path() / ("out-" + std::to_string(++outputs_) + "." + format);
        auto command =
            conversion_command(ffmpeg, plain_conversion(input(name), format, bitrate, output_));
        return testing::run_async(
                   ffmpeg_run_progress(std::move(command), {},
                                       conversion_steps({tasks_, task_, {}}, lo, hi)))
            .exit;
    }

    // Returns a copy of the task. The lookup is dereferenced unchecked, so convert must have run
    // first.
    Task task() { return *tasks_.find_task(task_); }

    // Static because the suite's set-up and tear-down have no fixture object. The pointer lets the
    // folder come and go with the suite instead of with the program.
    inline static std::unique_ptr<testing::TempDir> dir_;
    TaskRegistry tasks_;
    std::string task_;
    fs::path output_;
    int outputs_ = 0;
};

// The conversion's own description of its input gives the length that its progress is measured
// against: the input's line, not a tag that reads like one, and a tag that is not UTF-8 does not
// stop ffmpeg's standard error from being read.
TEST_F(Conversion, TheLengthComesFromTheConversionsOwnOutput) {
    for (const auto* name : {"tone.wav", "video.mp4", "tagged.wav"}) {
        SCOPED_TRACE(name);
        // The task starts at 5 and stays there when no length is found, so reaching 100 shows that
        // one was read.
        ASSERT_EQ(convert(name, "mp3", "128", 5, 100), RunResult{0});
        EXPECT_EQ(task().progress, 100);
        EXPECT_EQ(task().eta, "0");
    }
}

TEST_F(Conversion, EveryFormatGetsItsCodecAndMp3ItsBitRate) {
    struct Case {
        std::string format;
        std::string bitrate;
        std::string codec;
        std::string container;
        long bit_rate;  // checked for MP3 only
    };
    // The bit rate is asked for in kilobits and probed in bits per second: "128" becomes 128000.
    // The long container name for m4a is the one ffmpeg gives to its reader for that whole family
    // of formats.
    const std::vector<Case> cases{
        {"mp3", "128", "mp3", "mp3", 128000},
        {"mp3", "192", "mp3", "mp3", 192000},
        {"mp3", "320", "mp3", "mp3", 320000},
        {"wav", "", "pcm_s16le", "wav", 0},
        {"m4a", "", "aac", "mov,mp4,m4a,3gp,3g2,mj2", 0},
        {"aac", "", "aac", "aac", 0},
        {"ogg", "", "vorbis", "ogg", 0},
        {"flac", "", "flac", "flac", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format + " " + c.bitrate);
        ASSERT_TRUE(is_output_format(c.format));
        EXPECT_EQ(convert("tone.wav", c.format, c.bitrate), RunResult{0});
        const auto seen = testing::probe_audio(output_);
        EXPECT_EQ(seen.codec, c.codec);
        EXPECT_EQ(seen.format, c.container);
        if (c.bit_rate != 0) {
            EXPECT_EQ(seen.bit_rate, c.bit_rate);
        }
    }
    // Names are matched exactly, so capitals are not accepted.
    EXPECT_FALSE(is_output_format("opus"));
    EXPECT_FALSE(is_output_format("MP3"));
}

// The conversion runs under the address-space limit of ffmpeg on media, and a real one fits.
TEST_F(Conversion, RunsUnderTheAddressSpaceLimitOfMedia) {
    // This command is only built to read its limit and is never run; convert below builds and runs
    // its own.
    const auto command = conversion_command(
        ffmpeg, plain_conversion(input("video.mp4"), "mp3", "192", dir_->path() / "limited.mp3"));
    EXPECT_EQ(command.address_space, address_space_for(ChildJob::media));
    EXPECT_EQ(convert("video.mp4", "mp3", "192"), 0);
}

// With a range from 72 to 100, the end of the media has to land on 100, not on some share of it.
// The speed is cleared, since nothing is running any more.
TEST_F(Conversion, TaskEndsAtTheHighEndWithNoTimeLeft) {
    ASSERT_EQ(convert("tone.wav", "mp3", "192", 72, 100), RunResult{0});
    const auto done = task();
    EXPECT_EQ(done.progress, 100);
    EXPECT_EQ(done.phase, "convert");
    EXPECT_EQ(done.eta, "0");
    EXPECT_EQ(done.speed, std::nullopt);
}

// Progress cannot be worked out without a length, so it stays at the 5 that convert set before the
// start. The file's size shows that the conversion still did its work.
TEST_F(Conversion, WithoutALengthTheTaskKeepsWhatTheJobSet) {
    EXPECT_EQ(convert("streamed.webm", "mp3", "128"), RunResult{0});
    EXPECT_GT(fs::file_size(output_), 0U);
    const auto kept = task();
    EXPECT_EQ(kept.progress, 5);
    EXPECT_EQ(kept.phase, "convert");
    EXPECT_EQ(kept.eta, std::nullopt);
}

TEST_F(Conversion, VideoInputsNeedAnAudioStream) {
    EXPECT_EQ(convert("video.mp4", "wav", ""), RunResult{0});
    EXPECT_GT(fs::file_size(output_), 0U);

    const auto silent = convert("silent.mp4", "wav", "");
    // ffmpeg did start, so the failure arrives as a nonzero exit code and not as the error of a
    // failed spawn.
    ASSERT_TRUE(silent.has_value()) << silent.error();
    EXPECT_NE(*silent, 0);
    // An empty file left behind is accepted as well as none. The existence check comes first
    // because file_size throws for a missing file.
    EXPECT_FALSE(fs::exists(output_) && fs::file_size(output_) > 0);
}

// A stand-in for ffmpeg, run through the same runner.
RunEnd run_script(const std::string& script, TaskRegistry& tasks, const std::string& task) {
    // The shell's output takes the place of ffmpeg's: progress on standard output, messages on
    // standard error.
    Command command{.program = "/bin/sh", .args = {"-c", script}, .env = {}};
    return testing::run_async(
        ffmpeg_run_progress(std::move(command), {}, conversion_steps({tasks, task, {}}, 0, 100)));
}

TEST(FfmpegRunProgress, DrainsAFloodOnStandardErrorAndKeepsItsLastLines) {
    TaskRegistry tasks;
    const auto task = tasks.new_task();
    // The flood is about 107 kB, more than the 64 KiB a Linux pipe holds by default, so the script
    // would block before its exit if nobody read standard error. The length comes before the flood
    // and has to be caught as it passes, as the tail no longer holds it. 1000000 microseconds of 2
    // seconds give 50 percent. The progress lines end in a carriage return and a newline, and
    // neither may spoil the values.
    const auto end = run_script(
        "echo '  Duration: 00:00:02.00, start: 0.000000' >&2; for i in $(seq 3000); do echo "
        "\"error line $i of a long complaint\" >&2; done; "
        "printf 'frame=1\\r\\nout_time_us=1000000\\r\\nspeed=0.5x\\r\\nprogress=continue\\r\\n'; "
        "exit 4",
        tasks, task);
    EXPECT_EQ(end.exit, RunResult{4});
    EXPECT_LE(end.stderr_tail.size(), LineTail::default_capacity);
    EXPECT_TRUE(end.stderr_tail.ends_with("error line 3000 of a long complaint\n"));
    EXPECT_TRUE(end.stderr_tail.starts_with("error line "));  // whole lines only
    EXPECT_EQ(tasks.find_task(task)->progress, 50);
    EXPECT_EQ(tasks.find_task(task)->eta, "2");  // 1 s of media left at half speed
}

// The background sleep inherits the shell's output pipes, so they do not close when the shell
// exits with 3. A runner that waited for the end of the output would take 30 seconds.
TEST(FfmpegRunProgress, ChildExitIsSeenWhileItsOutputStaysOpen) {
    const testing::TempDir dir;
    const auto pid_file = dir / "pid";
    TaskRegistry tasks;
    const auto started = std::chrono::steady_clock::now();
    const auto code = run_script("sleep 30 & echo $! > " + pid_file.string() + "; exit 3", tasks,
                                 tasks.new_task())
                          .exit;
    const auto took = std::chrono::steady_clock::now() - started;
    // Stays 0 if the script wrote no number. The check before kill matters, because kill with 0
    // signals the whole process group, this test included.
    pid_t sleeper = 0;
    std::ifstream{pid_file} >> sleeper;
    if (sleeper > 0) kill(sleeper, SIGKILL);

    EXPECT_EQ(code, RunResult{3});
    EXPECT_LT(took, std::chrono::seconds{10});  // the sleeper holds the pipes for 30 s
}

// No process ever ran, so the result is an error and not an exit code. Error 2 is ENOENT, no such
// file or directory; the system's wording in between is left open.
TEST(FfmpegRunProgress, MissingProgramFailsToSpawn) {
    TaskRegistry tasks;
    Command missing{.program = "/nonexistent/ffmpeg", .args = {}, .env = {}};
    const auto result =
        testing::run_async(
            ffmpeg_run_progress(std::move(missing), {},
                                conversion_steps({tasks, tasks.new_task(), {}}, 5, 100)))
            .exit;
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("failed to spawn: "));
    EXPECT_TRUE(result.error().ends_with(" (os error 2)"));
}

}  // namespace
}  // namespace harvelo
