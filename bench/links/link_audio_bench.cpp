// Audio from a link, end to end: the audio job's own steps (the yt-dlp download through
// ytdlp_run_progress, the conversion through ffmpeg_run_progress) against the
// same two commands run by hand, one after the other. Debian's yt-dlp fetches a 10-minute M4A
// (AAC) file from a local HTTP server through its generic extractor; the routes are not involved,
// since they accept only YouTube links. Prints each run and the medians.
//
// Then files a music library takes as they are: the job with tags and a cover against the same
// job without them, and the conversion step of an AAC stream to M4A copied against encoded.
//
// Usage: bench_link_audio [runs]   (5 by default; the two ways alternate which goes first)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ffmpeg/ffmpeg.hpp"
#include "ffmpeg/tags.hpp"
#include "jobs/job.hpp"
#include "jobs/progress_steps.hpp"
#include "state/task_registry.hpp"
#include "ytdlp/ytdlp.hpp"

extern char** environ;

namespace harvelo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Env = std::vector<std::pair<std::string, std::string>>;

const ToolPaths tools{"/usr/bin/yt-dlp", "/usr/bin/ffmpeg"};
constexpr int source_seconds = 600;
// The audio job's split of its task: the download fills 0 to 70 %, the conversion 72 to 100 %.
constexpr std::uint8_t download_scale = 70;
constexpr std::uint8_t conversion_start = 72;

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Starts `argv` (a bare program name is looked up on PATH) with `extra` set on top of this
// program's environment, standard output to `out` (/dev/null when -1), standard error to
// /dev/null and standard input inherited.
pid_t start(std::vector<std::string> argv, const Env& extra = {}, int out = -1) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text{*entry};
        const auto name = text.substr(0, text.find('='));
        if (std::ranges::none_of(extra, [&](const auto& pair) { return pair.first == name; })) {
            env.emplace_back(text);
        }
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers(argv).data(),
                                   pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error{"cannot start " + argv[0] + ": " + strerror(error)};
    return pid;
}

// The exit code, or -1 after a signal.
int wait_exit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(std::vector<std::string> argv, const Env& extra = {}) {
    return wait_exit(start(std::move(argv), extra));
}

// A command exactly as the job would start it: same program, arguments and added environment.
int run_by_hand(const Command& command) {
    std::vector<std::string> argv{command.program.string()};
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    return run(std::move(argv), command.env);
}

// A 10-minute stereo M4A, AAC at 128 kbit/s and 44.1 kHz as YouTube's usual audio stream: a tone
// under pink noise, so that the encoders have something besides silence to work on.
void make_source(const fs::path& path) {
    const auto seconds = std::to_string(source_seconds);
    const int code = run({"ffmpeg",
                          "-v",
                          "error",
                          "-nostdin",
                          "-y",
                          "-f",
                          "lavfi",
                          "-i",
                          "sine=frequency=440:duration=" + seconds,
                          "-f",
                          "lavfi",
                          "-i",
                          "anoisesrc=color=pink:amplitude=0.05:duration=" + seconds,
                          "-filter_complex",
                          "amix=inputs=2,aformat=channel_layouts=stereo",
                          "-c:a",
                          "aac",
                          "-b:a",
                          "128k",
                          "-ar",
                          "44100",
                          path.string()});
    if (code != 0) throw std::runtime_error{"ffmpeg could not make the source file"};
}

// Python's http.server serving `folder` on a free port of 127.0.0.1; stopped when destroyed.
class LocalServer {
  public:
    explicit LocalServer(const fs::path& folder) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error{"pipe failed"};
        pid_ = start({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                      "--directory", folder.string()},
                     {}, fds[1]);
        close(fds[1]);
        // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
        std::string line;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        close(fds[0]);
        const auto at = line.find(" port ");
        if (at == std::string::npos) throw std::runtime_error{"no port from http.server: " + line};
        port_ = std::stoi(line.substr(at + 6));
    }
    ~LocalServer() {
        kill(pid_, SIGTERM);
        wait_exit(pid_);
    }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    std::string url(std::string_view name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string{name};
    }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The file that yt-dlp downloaded, found as the audio job finds it: the first entry of the
// folder whose name begins with "input.".
std::optional<fs::path> downloaded_input(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it{folder, ec}, end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("input.")) return it->path();
    }
    return std::nullopt;
}

// The audio job's steps, in its order and with its functions: download into a work folder,
// convert to MP3 at 192 kbit/s; the work folder goes at the end.
asio::awaitable<bool> job_steps(std::string link, fs::path work_base, TaskHandle task) {
    WorkFolder folder{work_base, "ytaudio-"};
    if (!folder.create()) co_return false;
    const auto downloaded =
        co_await ytdlp_run_progress(audio_download_command(tools, folder.path(), "mp3", {}, link),
                                    task.stop, download_steps(task, download_scale));
    if (!downloaded.succeeded()) co_return false;
    const auto input = downloaded_input(folder.path());
    if (!input) co_return false;
    task.report({.phase = "convert", .progress = conversion_start});
    const auto output = folder / "converted.mp3";
    const auto converted = co_await ffmpeg_run_progress(
        conversion_command(tools.ffmpeg, plain_conversion(*input, "mp3", "192", output)), task.stop,
        conversion_steps(task, conversion_start, 100));
    co_return converted.succeeded() && is_nonempty_file(output);
}

// Runs `work` on an io_context served by two threads, as the service serves its jobs on this
// machine's two cores.
bool run_on_two_threads(asio::awaitable<bool> work) {
    asio::io_context context;
    bool result = false;
    std::exception_ptr failure;
    asio::co_spawn(context, std::move(work), [&](std::exception_ptr error, bool value) {
        failure = error;
        result = value;
    });
    std::thread helper{[&] { context.run(); }};
    context.run();
    helper.join();
    if (failure) std::rethrow_exception(failure);
    return result;
}

double seconds_since(Clock::time_point begin) {
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

double through_job(const std::string& link, const fs::path& work_base) {
    TaskRegistry tasks;
    const auto task_id = tasks.new_task();
    const auto begin = Clock::now();
    const bool done = run_on_two_threads(job_steps(link, work_base, {tasks, task_id, {}}));
    const double seconds = seconds_since(begin);
    const auto task = tasks.find_task(task_id);
    if (!done || !task || task->progress != 100) {
        throw std::runtime_error{"the job's steps did not finish at 100 %"};
    }
    return seconds;
}

double by_hand(const std::string& link, const fs::path& folder) {
    const auto begin = Clock::now();
    fs::create_directory(folder);
    if (run_by_hand(audio_download_command(tools, folder, "mp3", {}, link)) != 0) {
        throw std::runtime_error{"yt-dlp failed"};
    }
    const auto input = downloaded_input(folder);
    if (!input) throw std::runtime_error{"yt-dlp left no input file"};
    const auto output = folder / "converted.mp3";
    if (run_by_hand(conversion_command(tools.ffmpeg,
                                       plain_conversion(*input, "mp3", "192", output))) != 0 ||
        !is_nonempty_file(output)) {
        throw std::runtime_error{"ffmpeg failed"};
    }
    fs::remove_all(folder);
    return seconds_since(begin);
}

// Today's job as it was before it tagged its files: yt-dlp's download without the thumbnail or
// the metadata, then the plain conversion.
double untagged_by_hand(const std::string& link, const fs::path& folder) {
    const auto begin = Clock::now();
    fs::create_directory(folder);
    auto download = new_cmd(tools.ytdlp);
    for (const std::string& argument : std::initializer_list<std::string>{
             "-f", "bestaudio/best", "-x", "--ffmpeg-location", ffmpeg_folder(tools.ffmpeg),
             "--no-playlist", "--no-warnings", "--no-color", "--socket-timeout", "30", "--newline",
             "--progress-template", std::string{progress_template}, "-o",
             (folder / "input.%(ext)s").string(), link}) {
        download.arg(argument);
    }
    if (run_by_hand(download) != 0) throw std::runtime_error{"yt-dlp failed"};
    const auto input = downloaded_input(folder);
    const auto output = folder / "converted.mp3";
    if (!input || run_by_hand(conversion_command(
                      tools.ffmpeg, plain_conversion(*input, "mp3", "192", output))) != 0) {
        throw std::runtime_error{"the untagged job failed"};
    }
    fs::remove_all(folder);
    return seconds_since(begin);
}

// The job as it is: the download with the metadata (and the thumbnail, which a file served by the
// generic extractor lacks: `thumbnail`, a 1280x720 JPEG as YouTube's best, stands in for it),
// then the conversion with the tags and the square cover.
double tagged_by_hand(const std::string& link, const fs::path& folder, const fs::path& thumbnail) {
    const auto begin = Clock::now();
    fs::create_directory(folder);
    if (run_by_hand(audio_download_command(tools, folder, "mp3", {}, link)) != 0) {
        throw std::runtime_error{"yt-dlp failed"};
    }
    fs::copy_file(thumbnail, folder / "cover.jpg");
    const auto input = downloaded_input(folder);
    auto spec = plain_conversion(input.value_or(""), "mp3", "192", folder / "converted.mp3");
    MediaTags tags;
    tags.title = "A title";
    tags.artist = "An artist";
    tags.comment = link;
    spec.tags = folder / "tags.txt";
    std::ofstream{*spec.tags} << ffmetadata_text(tags);
    spec.cover = folder / "cover.jpg";
    if (!input || run_by_hand(conversion_command(tools.ffmpeg, spec)) != 0) {
        throw std::runtime_error{"the tagged job failed"};
    }
    fs::remove_all(folder);
    return seconds_since(begin);
}

// One conversion of `input` to M4A by hand, its stream copied or encoded.
double m4a_conversion(const fs::path& input, const fs::path& folder, bool copy) {
    fs::create_directory(folder);
    auto spec = plain_conversion(input, "m4a", "192", folder / "converted.m4a");
    spec.copy_audio = copy;
    const auto begin = Clock::now();
    if (run_by_hand(conversion_command(tools.ffmpeg, spec)) != 0) {
        throw std::runtime_error{"the M4A conversion failed"};
    }
    const double seconds = seconds_since(begin);
    fs::remove_all(folder);
    return seconds;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A private folder for the whole benchmark, removed at the end; the job's work folders go into
// it too, so that both ways write to the same file system.
class BenchFolder {
  public:
    BenchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        auto pattern =
            fs::path{tmp != nullptr && *tmp != '\0' ? tmp : "/tmp"} / "harvelo-link-bench-XXXXXX";
        auto text = pattern.string();
        if (mkdtemp(text.data()) == nullptr) throw std::runtime_error{"mkdtemp failed"};
        path_ = text;
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Tags and cover against the job before it had them; an M4A stream copied against encoded.
void bench_music_files(int runs, const std::string& link, const fs::path& source,
                       const fs::path& folder) {
    const auto thumbnail = folder / "thumbnail.jpg";
    if (run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
             "testsrc2=size=1280x720", "-frames:v", "1", thumbnail.string()}) != 0) {
        throw std::runtime_error{"ffmpeg could not make the thumbnail"};
    }
    std::vector<double> tagged, untagged, copied, encoded;
    for (int run = 0; run < runs; ++run) {
        const auto place = folder / ("music-" + std::to_string(run));
        if (run % 2 == 0) {
            tagged.push_back(tagged_by_hand(link, place, thumbnail));
            untagged.push_back(untagged_by_hand(link, place));
        } else {
            untagged.push_back(untagged_by_hand(link, place));
            tagged.push_back(tagged_by_hand(link, place, thumbnail));
        }
        copied.push_back(m4a_conversion(source, place, true));
        encoded.push_back(m4a_conversion(source, place, false));
        std::printf("  run %d: tagged %.2f s, untagged %.2f s; M4A copied %.2f s, encoded %.2f s\n",
                    run + 1, tagged.back(), untagged.back(), copied.back(), encoded.back());
        std::fflush(stdout);
    }
    std::printf(
        "audio from a link to MP3 192k with tags and a cover against the same job without them, "
        "median of %d: %.2f s against %.2f s, ratio %.3f (goal <= 1.05)\n",
        runs, median(tagged), median(untagged), median(tagged) / median(untagged));
    std::printf(
        "the conversion step of a link's 10-minute AAC to M4A, median of %d: stream copied "
        "%.2f s, encoded %.2f s, %.1f times faster (goal >= 10)\n",
        runs, median(copied), median(encoded), median(encoded) / median(copied));
}

int bench(int runs) {
    BenchFolder bench_folder;
    const auto media = bench_folder.path() / "media";
    fs::create_directory(media);
    make_source(media / "ten-minutes.m4a");
    LocalServer server{media};
    const auto link = server.url("ten-minutes.m4a");
    std::vector<double> job_times;
    std::vector<double> hand_times;
    for (int run = 0; run < runs; ++run) {
        const auto hand_folder = bench_folder.path() / ("hand-" + std::to_string(run));
        if (run % 2 == 0) {
            job_times.push_back(through_job(link, bench_folder.path()));
            hand_times.push_back(by_hand(link, hand_folder));
        } else {
            hand_times.push_back(by_hand(link, hand_folder));
            job_times.push_back(through_job(link, bench_folder.path()));
        }
        std::printf("  run %d: job's functions %.2f s, by hand %.2f s\n", run + 1, job_times.back(),
                    hand_times.back());
        std::fflush(stdout);
    }
    const double job = median(job_times);
    const double hand = median(hand_times);
    std::printf(
        "audio from a link, 10-minute M4A (AAC 128k) from a local server to MP3 192k, median of "
        "%d: job's functions %.2f s, the same two commands by hand %.2f s, ratio %.3f "
        "(goal <= 1.10)\n",
        runs, job, hand, job / hand);
    bench_music_files(runs, link, media / "ten-minutes.m4a", bench_folder.path());
    return 0;
}

}  // namespace
}  // namespace harvelo

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    if (runs < 1) {
        std::fprintf(stderr, "usage: bench_link_audio [runs]\n");
        return 2;
    }
    try {
        return harvelo::bench(runs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_link_audio: %s\n", error.what());
        return 1;
    }
}
