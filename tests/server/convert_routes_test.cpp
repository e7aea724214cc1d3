// Upload conversion, download and save over a real socket, with the real ffmpeg.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <fstream>
#include <thread>

#include "support/forms.hpp"
#include "support/hanging_tool.hpp"
#include "support/media.hpp"
#include "support/temp_dir.hpp"
#include "support/test_service.hpp"
#include "support/tmpfs.hpp"
#include "url/form_urlencoded.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using namespace std::chrono_literals;
using testing::FormPart;
using testing::Media;
using testing::post_form;
using testing::request;

// Expected in the error field of a finished task, not in an HTTP answer: the upload itself is
// accepted with 200 and the failure shows when the conversion has run.
constexpr auto conversion_failed =
    "Conversion failed. Please upload a supported audio or video file containing an audio track.";

// Drives one service over its port. convert and convert_path post a form and wait for the task it
// started; fetch and save then use the downloadId found in that task. The members used but not
// declared here, such as tmp, service, tasks and downloads, come from the base.
class ConvertRoutes : public testing::ServiceTest {
  protected:
    // Makes the file at the first request for its kind and reads it back at later ones, so a test
    // can ask for the same media repeatedly without encoding it again.
    std::string media(Media kind) {
        const auto path = tmp / ("media-" + std::to_string(static_cast<int>(kind)));
        if (!fs::exists(path)) testing::make_media(kind, path);
        return read_file(path);
    }

    // The work folders left in the service's temporary folder.
    std::vector<std::string> work_folders() const {
        std::vector<std::string> found;
        // Errors go to ec instead of being thrown: tests poll this while the service makes and
        // removes folders, and a folder that cannot be listed counts as having no work folders.
        std::error_code ec;
        for (fs::directory_iterator it{service_tmp(), ec}, end; !ec && it != end;
             it.increment(ec)) {
            const auto name = it->path().filename().string();
            if (name.starts_with("harvelo-") && name != "harvelo-downloads") found.push_back(name);
        }
        return found;
    }

    // Converts `file` and gives the finished task.
    testing::TaskEnd convert(const std::string& file, const std::string& format,
                             std::optional<std::string> bitrate = std::nullopt) {
        std::vector<FormPart> form{{"file", file, true}, {"format", format}};
        if (bitrate) form.push_back({"bitrate", *bitrate});
        const auto reply = post_form(port(), "/convert", form);
        // A fatal assertion needs a function that returns void, so the status is checked without
        // ending the test; at() then throws if the answer carries no taskId.
        EXPECT_EQ(reply.status, 200u) << reply.body;
        const auto id = nlohmann::json::parse(reply.body).at("taskId").get<std::string>();
        return testing::wait_for_task(port(), id);
    }

    // Converts the file at `path` where it lies and gives the finished task.
    testing::TaskEnd convert_path(const std::string& path, const std::string& format) {
        // No file part is sent, only the path as a text field; the service opens the file itself.
        const auto reply = post_form(port(), "/convert", {{"path", path}, {"format", format}});
        EXPECT_EQ(reply.status, 200u) << reply.body;
        const auto id = nlohmann::json::parse(reply.body).at("taskId").get<std::string>();
        return testing::wait_for_task(port(), id);
    }

    fs::path fetch(const std::string& download_id, const std::string& name) {
        const auto reply = request(port(), "GET", "/download/" + download_id);
        EXPECT_EQ(reply.status, 200u);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // when its path is returned.
        std::ofstream{tmp / name, std::ios::binary} << reply.body;
        return tmp / name;
    }

    // Leaves the status to the caller, as many tests expect a refusal. dump() escapes the path, so
    // even a NUL byte reaches the service within valid JSON.
    testing::HttpReply save(const std::string& download_id, const std::string& path) {
        return request(port(), "POST", "/save", {{"Content-Type", "application/json"}},
                       nlohmann::json{{"downloadId", download_id}, {"path", path}}.dump());
    }
};

TEST_F(ConvertRoutes, ToneToMp3FromUploadToSave) {
    const auto end = convert(media(Media::ToneWav), " MP3 ");  // no bit rate: 192 kbit/s
    ASSERT_EQ(end.task["status"], "done") << end.task;
    EXPECT_EQ(end.task["phase"], "convert");
    // Progress may stand still between two readings but must not fall back.
    EXPECT_TRUE(std::is_sorted(end.progress_seen.begin(), end.progress_seen.end()));
    EXPECT_EQ(end.progress_seen.back(), 100);
    EXPECT_TRUE(work_folders().empty());

    const auto id = end.task["downloadId"].get<std::string>();
    const auto first = request(port(), "GET", "/download/" + id);
    EXPECT_EQ(first.field("content-type"), "application/octet-stream");
    EXPECT_EQ(end.task["fileName"], "input.mp3");
    EXPECT_EQ(first.field("content-disposition"), "attachment; filename=\"input.mp3\"");
    // A download does not use up the id: the second request gets the same bytes. A successful save
    // does use it up, as the end of this test shows.
    EXPECT_EQ(request(port(), "GET", "/download/" + id).body, first.body);
    const auto head = request(port(), "HEAD", "/download/" + id);
    EXPECT_EQ(head.field("content-length"), std::to_string(first.body.size()));
    EXPECT_EQ(head.body, "");
    const auto probe = testing::probe_audio(fetch(id, "fetched.mp3"));
    EXPECT_EQ(probe.codec, "mp3");
    EXPECT_EQ(probe.bit_rate, 192000);

    // Neither the folder nor an extension is there yet: the save has to create "new folder" and
    // add ".mp3" to the name, and its answer gives the completed path.
    const auto destination = tmp / "new folder" / "my song é";
    const auto saved = save(id, destination.string());
    EXPECT_EQ(saved.status, 200u);
    EXPECT_EQ(saved.body,
              nlohmann::json({{"path", destination.string() + ".mp3"}, {"saved", true}}).dump());
    EXPECT_EQ(read_file(destination.string() + ".mp3"), first.body);
    // A folder the save made has the user's default mode, like any folder the user makes.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old value goes back at once; it belongs to
    // the whole process.
    umask(mask);
    // With a mask of 022, for example, the folder must have mode 0755.
    EXPECT_EQ(static_cast<mode_t>(fs::status(tmp / "new folder").permissions()), 0777 & ~mask);
    EXPECT_EQ(request(port(), "GET", "/download/" + id).body,
              R"({"detail":"Download expired or not found."})");
    const auto again = save(id, destination.string());
    EXPECT_EQ(again.status, 400u);
    EXPECT_EQ(again.body, R"({"detail":"Download expired or not found. Please try again."})");
}

// A converted file is offered under its source's own name with the new extension, made fit for
// every file system; a name that leaves nothing falls back to "converted".
TEST_F(ConvertRoutes, AConvertedFileKeepsItsSourcesName) {
    const auto tone = media(Media::ToneWav);
    // Only the last extension is replaced, so "a.b.wav" becomes "a.b.mp3". Folders before a slash
    // or a backslash are dropped, which turns "C:\x\y.wav" into "y.mp3", and a colon within a name
    // becomes an underscore.
    const struct {
        std::string sent;
        std::string offered;
    } uploads[] = {
        {"Mein Lied: Live.wav", "Mein Lied_ Live.mp3"},
        {"a.b.wav", "a.b.mp3"},
        {"Song", "Song.mp3"},
        {R"(C:\x\y.wav)", "y.mp3"},
        {"../y.wav", "y.mp3"},
        {"???.wav", "converted.mp3"},
        {"", "converted.mp3"},
    };
    for (const auto& upload : uploads) {
        SCOPED_TRACE(upload.sent);
        const auto reply =
            post_form(port(), "/convert", {{"file", tone, true, upload.sent}, {"format", "mp3"}});
        const auto id = nlohmann::json::parse(reply.body).at("taskId").get<std::string>();
        const auto end = testing::wait_for_task(port(), id);
        ASSERT_EQ(end.task["status"], "done") << end.task;
        EXPECT_EQ(end.task["fileName"], upload.offered);
        EXPECT_EQ(testing::probe_audio(fetch(end.task["downloadId"], "upload.mp3")).codec, "mp3");
    }

    // The same naming holds for a file converted where it lies, and the name stands in the header
    // as plain UTF-8, not in an escaped form.
    const auto source = tmp / "ライブ 2024.wav";
    std::ofstream{source, std::ios::binary} << tone;
    const auto in_place = convert_path(source.string(), "mp3");
    ASSERT_EQ(in_place.task["status"], "done") << in_place.task;
    EXPECT_EQ(in_place.task["fileName"], "ライブ 2024.mp3");
    const auto id = in_place.task["downloadId"].get<std::string>();
    EXPECT_EQ(request(port(), "GET", "/download/" + id).field("content-disposition"),
              "attachment; filename=\"ライブ 2024.mp3\"");
    EXPECT_EQ(testing::probe_audio(fetch(id, "in-place.mp3")).codec, "mp3");
}

// The conversion learns the input's length from its own ffmpeg: one child per conversion, and
// progress still climbs to the end. A file named by its path is read through the descriptor the
// service opened, never by its path.
TEST_F(ConvertRoutes, AConversionRunsExactlyOneFfmpeg) {
    const auto runs = tmp / "ffmpeg-runs";
    const auto logging = tmp / "ffmpeg";
    // The script adds one line of arguments for each start, then replaces itself with the real
    // ffmpeg by exec, so the service still deals with a single process and gets ffmpeg's own exit
    // status.
    testing::write_file(logging, "#!/bin/sh\necho \"$@\" >> '" + runs.string() +
                                     "'\nexec /usr/bin/ffmpeg \"$@\"\n");
    fs::permissions(logging, fs::perms::owner_all);
    // The new service is built before the assignment destroys the old one; both work on the same
    // tasks and downloads. From here on port() has to be asked again, which the helpers do at each
    // request.
    service = std::make_unique<testing::TestService>(tasks, downloads, service_tmp(),
                                                     "harvelo://localhost",
                                                     ToolPaths{"/usr/bin/yt-dlp", logging});
    const auto uploaded = convert(media(Media::ToneWav), "mp3");
    ASSERT_EQ(uploaded.task["status"], "done") << uploaded.task;
    EXPECT_EQ(uploaded.progress_seen.back(), 100);
    const auto upload_runs = read_file(runs);
    EXPECT_EQ(std::ranges::count(upload_runs, '\n'), 1);

    const auto original = tmp / "my tone: one.wav";
    std::ofstream{original, std::ios::binary} << media(Media::ToneWav);
    // Removing the log starts the count anew; the script's ">>" creates the file again.
    fs::remove(runs);
    const auto in_place = convert_path(original.string(), "mp3");
    ASSERT_EQ(in_place.task["status"], "done") << in_place.task;
    EXPECT_EQ(in_place.progress_seen.back(), 100);
    const auto in_place_runs = read_file(runs);
    EXPECT_EQ(std::ranges::count(in_place_runs, '\n'), 1);
    // The argument names an inherited descriptor, and the next check makes sure that the file's
    // real path appears nowhere among the arguments.
    EXPECT_NE(in_place_runs.find(" -i file:/dev/fd/"), std::string::npos) << in_place_runs;
    EXPECT_EQ(in_place_runs.find(original.string()), std::string::npos) << in_place_runs;
    EXPECT_TRUE(work_folders().empty());
}

TEST_F(ConvertRoutes, APathMustNameARegularFileWithContent) {
    testing::write_file(tmp / "empty.wav", "");
    const auto tone = media(Media::ToneWav);
    struct Case {
        const char* name;
        std::vector<FormPart> form;
        const char* detail;
    };
    // Each row breaks one rule about the path. "/dev/zero" exists and can be read without end, so
    // it has to be refused by its type. The last row also names an empty file, yet the answer must
    // be about sending both.
    const Case cases[] = {
        {"relative", {{"path", "tone.wav"}}, "The file path must be absolute."},
        {"missing",
         {{"path", (tmp / "none.wav").string()}},
         "The file does not exist or cannot be reached."},
        {"a folder", {{"path", tmp.path().string()}}, "The path is not a regular file."},
        {"a device", {{"path", "/dev/zero"}}, "The path is not a regular file."},
        {"empty", {{"path", (tmp / "empty.wav").string()}}, "The chosen file is empty."},
        {"a file and a path",
         {{"file", tone, true}, {"path", (tmp / "empty.wav").string()}},
         "Send either a file or a path, not both."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = c.form;
        // A valid format is added to every row, so the refusal can come from the path alone.
        form.push_back({"format", "mp3"});
        const auto reply = post_form(port(), "/convert", form);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.body, nlohmann::json({{"detail", c.detail}}).dump());
    }
    EXPECT_TRUE(work_folders().empty());
    // Without the access token nothing is read, whatever the path.
    const auto stranger = request(
        port(), "POST", "/convert",
        {{"Content-Type", std::string{"multipart/form-data; boundary="} + testing::form_boundary},
         {"Authorization", "Bearer wrong"}},
        testing::multipart_body({{"path", (tmp / "empty.wav").string()}, {"format", "mp3"}}));
    EXPECT_EQ(stranger.status, 401u);
}

// What a path named when the service opened it is what ffmpeg reads: another file or a pipe put
// at the path afterwards (here by the ffmpeg the service starts, just before it runs) is never
// read, and nothing waits on the pipe; a pipe there at the start is refused before.
TEST_F(ConvertRoutes, AFileSwappedInAtItsPathAfterTheOpenIsNeverRead) {
    const auto original = tmp / "tone.wav";
    const auto other = tmp / "no-audio.mp4";
    testing::make_media(Media::VideoWithoutAudio, other);
    // The other file is copied here first and then renamed over the original. A copy straight onto
    // the original would rewrite the very file the service has open, and its descriptor would then
    // read the new content; the rename puts a different file at the path and leaves the open one
    // as it was.
    const auto staged = tmp / "staged";
    const struct {
        const char* name;
        std::string swap;
    } cases[] = {
        {"another file", std::string{"cp "}
                             .append(other.string())
                             .append(" ")
                             .append(staged.string())
                             .append(" && mv -f ")
                             .append(staged.string())
                             .append(" ")
                             .append(original.string())},
        {"a pipe", std::string{"rm -f "}
                       .append(original.string())
                       .append(" && mkfifo ")
                       .append(original.string())},
    };
    const auto swapping = tmp / "ffmpeg";
    // The old entry is removed first because it may be a pipe by now, and opening a pipe for
    // writing would wait for a reader.
    const auto restore = [&] {
        fs::remove(original);
        std::ofstream{original, std::ios::binary} << media(Media::ToneWav);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(swapping, "#!/bin/sh\n" + c.swap + "\nexec /usr/bin/ffmpeg \"$@\"\n");
        fs::permissions(swapping, fs::perms::owner_all);
        service = std::make_unique<testing::TestService>(tasks, downloads, service_tmp(),
                                                         "harvelo://localhost",
                                                         ToolPaths{"/usr/bin/yt-dlp", swapping});
        // Each start of the script swaps the file, so the tone is put back before the probe and
        // once more before the conversion.
        restore();
        const auto probe = request(
            port(), "GET", "/probe?" + serialize_form_urlencoded({{"path", original.string()}}));
        // The codec belongs to the tone. The swapped-in video has no audio track, so this answer
        // cannot have come from it.
        EXPECT_EQ(nlohmann::json::parse(probe.body)["codec"], "pcm_s16le") << probe.body;
        restore();
        const auto end = convert_path(original.string(), "mp3");
        ASSERT_EQ(end.task["status"], "done") << end.task;
        EXPECT_EQ(testing::probe_audio(fetch(end.task["downloadId"], "swapped.mp3")).codec, "mp3");
    }
    // A pipe at the path when the request comes is refused at once.
    fs::remove(original);
    // Nothing writes to this pipe, so a plain blocking open for reading would hang; the refusal
    // has to come without such a wait.
    ASSERT_EQ(mkfifo(original.c_str(), 0600), 0);
    const auto refused =
        post_form(port(), "/convert", {{"path", original.string()}, {"format", "mp3"}});
    EXPECT_EQ(refused.body, R"({"detail":"The path is not a regular file."})");
    EXPECT_TRUE(work_folders().empty());
}

// A probe's ffmpeg is killed as soon as its client goes, long before the probe's own time limit.
TEST_F(ConvertRoutes, AProbeWhoseClientGoesEndsItsFfmpeg) {
    const testing::HangingTool ffmpeg{tmp.path(), "ffmpeg"};
    service = std::make_unique<testing::TestService>(tasks, downloads, service_tmp(),
                                                     "harvelo://localhost",
                                                     ToolPaths{"/usr/bin/yt-dlp", ffmpeg.path()});
    std::ofstream{tmp / "tone.wav", std::ios::binary} << media(Media::ToneWav);
    const auto pid = ffmpeg.start_and_walk_away(
        port(), "/probe?" + serialize_form_urlencoded({{"path", (tmp / "tone.wav").string()}}));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(testing::process_ends_within(pid, 10s));
    // Ending the abandoned probe must leave the service able to answer others.
    EXPECT_EQ(request(port(), "GET", "/health").status, 200u);
}

TEST_F(ConvertRoutes, EveryFormatComesOutWithItsCodec) {
    struct Case {
        std::string format;
        std::optional<std::string> bitrate;
        std::string codec;
        std::string container;
        // Zero means that the bit rate is not compared.
        long bit_rate;
    };
    // The wav row sends a bit rate that would be refused for MP3, and must succeed because the
    // field counts for MP3 alone.
    const Case cases[] = {
        {"mp3", "128", "mp3", "mp3", 128000},
        {"mp3", "320", "mp3", "mp3", 320000},
        {"wav", "999", "pcm_s16le", "wav", 0},
        {"m4a", std::nullopt, "aac", "mov,mp4,m4a,3gp,3g2,mj2", 0},
        {"aac", std::nullopt, "aac", "aac", 0},
        {"ogg", std::nullopt, "vorbis", "ogg", 0},
        {"flac", std::nullopt, "flac", "flac", 0},
    };
    const auto tone = media(Media::ToneWav);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format + " " + c.bitrate.value_or(""));
        const auto end = convert(tone, c.format, c.bitrate);
        ASSERT_EQ(end.task["status"], "done") << end.task;
        const auto id = end.task["downloadId"].get<std::string>();
        EXPECT_EQ(request(port(), "GET", "/download/" + id).field("content-disposition"),
                  "attachment; filename=\"input." + c.format + "\"");
        const auto probe = testing::probe_audio(fetch(id, "out." + c.format));
        EXPECT_EQ(probe.codec, c.codec);
        // The container is given by the name of ffmpeg's demuxer, which for m4a is a whole list,
        // since one demuxer reads that family of formats.
        EXPECT_EQ(probe.format, c.container);
        if (c.bit_rate != 0) {
            EXPECT_EQ(probe.bit_rate, c.bit_rate);
        }
    }
}

TEST_F(ConvertRoutes, VideosAndInputsWithoutDuration) {
    const auto with_audio = convert(media(Media::VideoWithAudio), "wav");
    EXPECT_EQ(with_audio.task["status"], "done") << with_audio.task;

    // The upload is still accepted, since the missing audio track is found out by the conversion;
    // the failure is reported in the task.
    const auto without_audio = convert(media(Media::VideoWithoutAudio), "mp3");
    EXPECT_EQ(without_audio.task["status"], "error");
    EXPECT_EQ(without_audio.task["error"], conversion_failed);

    const auto unknown = convert(media(Media::UnknownDuration), "mp3");
    EXPECT_EQ(unknown.task["status"], "done") << unknown.task;
    // Without a known length no share of the work can be computed, so every reading before the
    // last must be 0 or 5. Writing the bound as i + 1 < size() leaves out the last reading and
    // also holds for an empty list, where size() - 1 would wrap round.
    for (std::size_t i = 0; i + 1 < unknown.progress_seen.size(); ++i) {
        EXPECT_TRUE(unknown.progress_seen[i] == 0 || unknown.progress_seen[i] == 5);
    }
    EXPECT_TRUE(work_folders().empty());
}

TEST_F(ConvertRoutes, FormChecksInOrder) {
    const auto tone = media(Media::ToneWav);
    struct Case {
        const char* name;
        std::vector<FormPart> form;
        unsigned status;
        const char* detail;
    };
    // The row with two faults fixes the order: a missing format is reported before an empty file.
    // The bit rate is compared exactly, so " 192" is refused, whereas the format " MP3 " is
    // accepted in the first test.
    const Case cases[] = {
        {"no format", {{"file", tone, true}}, 400, "Unsupported output format."},
        {"unknown format",
         {{"file", tone, true}, {"format", "mp4"}},
         400,
         "Unsupported output format."},
        {"bit rate with a space",
         {{"file", tone, true}, {"format", "mp3"}, {"bitrate", " 192"}},
         400,
         "Unsupported MP3 bitrate. Choose 128, 192, or 320 kbps."},
        {"empty file", {{"file", "", true}, {"format", "mp3"}}, 400, "The uploaded file is empty."},
        {"no file", {{"format", "mp3"}}, 400, "The uploaded file is empty."},
        {"no format and empty file", {{"file", "", true}}, 400, "Unsupported output format."},
        {"bit rate ignored for wav",
         {{"file", tone, true}, {"format", "wav"}, {"bitrate", "999"}},
         200,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = post_form(port(), "/convert", c.form);
        EXPECT_EQ(reply.status, c.status);
        // A null detail marks the row that is accepted and starts a task.
        if (c.detail) {
            EXPECT_EQ(reply.body, nlohmann::json({{"detail", c.detail}}).dump());
            EXPECT_TRUE(work_folders().empty());
        } else {
            // The accepted task is waited for so that its work folder is gone before the check at
            // the end of this test.
            testing::wait_for_task(port(), nlohmann::json::parse(reply.body)["taskId"]);
        }
    }
    const auto not_a_form =
        request(port(), "POST", "/convert", {{"Content-Type", "text/plain"}}, "x");
    EXPECT_EQ(not_a_form.status, 400u);
    EXPECT_EQ(not_a_form.field("content-type"), "text/plain; charset=utf-8");
    // A text field of 70,000 bytes is too long for the form; the refusal is 400 and leaves no work
    // folder.
    const auto long_field = post_form(port(), "/convert", {{"format", std::string(70000, 'm')}});
    EXPECT_EQ(long_field.status, 400u);
    EXPECT_TRUE(work_folders().empty());
}

// Two file parts are sent with the format between them. The first is text that could not be
// converted, so a finished task named "tone.flac" shows that both the content and the name were
// taken from the second.
TEST_F(ConvertRoutes, TheLastFilePartWins) {
    const auto reply = post_form(port(), "/convert",
                                 {{"file", "not media at all", true, "notes.txt"},
                                  {"format", "flac"},
                                  {"file", media(Media::ToneWav), true, "tone.wav"}});
    const auto end = testing::wait_for_task(port(), nlohmann::json::parse(reply.body)["taskId"]);
    EXPECT_EQ(end.task["status"], "done") << end.task;
    EXPECT_EQ(end.task["fileName"], "tone.flac");
}

TEST_F(ConvertRoutes, ADisconnectMidUploadLeavesNothingBehind) {
    boost::asio::io_context context;
    {
        // The inner block sets the moment of the disconnect: the socket closes at its end, while
        // the service still expects the rest of the body.
        boost::asio::ip::tcp::socket socket{context};
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), port()});
        const auto body =
            testing::multipart_body({{"format", "mp3"}, {"file", std::string(8 << 20, 'a'), true}});
        const std::string head =
            "POST /convert HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n" +
            testing::token_field() +
            "Content-Type: multipart/form-data; boundary=" + testing::form_boundary +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        // The header announces the whole body of a little over 8 MiB, but just 2 MiB of it are
        // sent, enough for the service to begin writing the file.
        boost::asio::write(socket, boost::asio::buffer(head + body.substr(0, 2 << 20)));
        for (int i = 0; i < 100 && work_folders().empty(); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(work_folders().size(), 1u);  // the upload was being written
    }
    // The service notices the closed connection in its own time, so the folder may take up to
    // about 5 seconds to go.
    for (int i = 0; i < 500 && !work_folders().empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(work_folders().empty());
    EXPECT_EQ(request(port(), "GET", "/health").status, 200u);
}

TEST_F(ConvertRoutes, AFullDiskEndsTheTaskAfterTheWholeRequestWasRead) {
    const auto tone = media(Media::ToneWav);  // about 88 KB
    // A write past the size limit raises this signal, whose default action ends the process. When
    // it is ignored, the write fails with an error that the service can handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard one stays, so the old value can be restored without
    // privileges.
    small.rlim_cur = 16 * 1024;  // writes past 16 KiB fail as on a full disk
    setrlimit(RLIMIT_FSIZE, &small);
    const auto reply = post_form(port(), "/convert", {{"file", tone, true}, {"format", "mp3"}});
    // The limit holds for the whole process, so it is lifted before the first assertion that could
    // leave the test early.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    const auto end = testing::wait_for_task(port(), nlohmann::json::parse(reply.body)["taskId"]);
    EXPECT_EQ(end.task["error"], "Failed to write upload.");
    EXPECT_TRUE(work_folders().empty());
}

TEST_F(ConvertRoutes, SaveFailuresKeepTheDownload) {
    const auto end = convert(media(Media::ToneWav), "wav");
    const auto id = end.task["downloadId"].get<std::string>();
    testing::write_file(tmp / "plain-file");
    // A plain file stands where a folder is needed, so the folder "sub" cannot be made below it.
    const auto blocked = save(id, (tmp / "plain-file" / "sub" / "x.wav").string());
    EXPECT_EQ(blocked.status, 500u);
    EXPECT_EQ(blocked.body, R"({"detail":"Failed to create destination directory."})");
    EXPECT_FALSE(fs::exists(tmp / "plain-file" / "sub"));
    // The failed save left the download in place, so this one succeeds; it takes the file, and the
    // next save finds nothing under the id.
    EXPECT_EQ(save(id, (tmp / "y.wav").string()).status, 200u);
    EXPECT_EQ(save(id, (tmp / "z.wav").string()).status, 400u);

    // A NUL would cut the path short at the system; it is refused before the download is taken.
    const auto second = convert(media(Media::ToneWav), "wav");
    const auto cut_short =
        save(second.task["downloadId"], (tmp / "victim").string() + std::string{"\0.wav", 5});
    EXPECT_EQ(cut_short.status, 422u);
    // A system call would have read the path up to the NUL, which is the name "victim".
    EXPECT_FALSE(fs::exists(tmp / "victim"));

    // A relative path or a folder is refused with its reason; the file stays for another save.
    const struct {
        std::string path;
        const char* detail;
    } refused[] = {
        {"second.wav", "The path to save to must be a full path, from the root folder."},
        {tmp.path().string() + "/",
         "The path to save to names a folder: give the name of the file to save as well."},
        {tmp.path().string(),
         "The path to save to names a folder: give the name of the file to save as well."},
    };
    // The entries are counted before and after the refusals, which also catches a stray file under
    // an unexpected name.
    const auto before = std::distance(fs::directory_iterator{tmp.path()}, {});
    for (const auto& c : refused) {
        const auto reply = save(second.task["downloadId"], c.path);
        EXPECT_EQ(reply.status, 400u) << c.path;
        EXPECT_EQ(reply.body, nlohmann::json({{"detail", c.detail}}).dump());
    }
    // A relative path would have been resolved against the working directory of the process.
    EXPECT_FALSE(fs::exists("second.wav"));
    EXPECT_EQ(std::distance(fs::directory_iterator{tmp.path()}, {}), before);
    EXPECT_EQ(save(second.task["downloadId"], (tmp / "second.wav").string()).status, 200u);
}

// Saves to a full file system and to a read-only one fail with their reasons and keep the
// staged file under its id; a save elsewhere then succeeds, with a name of 250 bytes across file
// systems (the staging folder is on another one).
TEST_F(ConvertRoutes, AFailedSaveKeepsTheFileForAnotherPlace) {
    testing::Tmpfs full{tmp / "full", "1m"};
    testing::Tmpfs read_only{tmp / "read-only", "1m", true};
    testing::Tmpfs roomy{tmp / "roomy", "16m"};
    if (!full.mounted() || !read_only.mounted() || !roomy.mounted()) {
        GTEST_SKIP() << "cannot mount tmpfs (needs root)";
    }
    // The size is chosen to exceed the 1 MiB of the full file system and to fit well within the 16
    // MiB of the roomy one.
    testing::make_tone(tmp / "long.wav", 30);  // about 2.6 MB
    const auto end = convert(read_file(tmp / "long.wav"), "wav");
    ASSERT_EQ(end.task["status"], "done") << end.task;
    const auto id = end.task["downloadId"].get<std::string>();
    // These bytes are the reference for the checks that no failed save has changed or shortened
    // the staged file.
    const auto staged = request(port(), "GET", "/download/" + id).body;

    struct Case {
        fs::path destination;
        std::string detail;
    };
    // In the last row the folder "new" does not exist and cannot be made; the message names that
    // folder, not the root of the file system.
    const Case failures[] = {
        {full / "song.wav", "There is not enough space on " + full.path().string() + "."},
        {read_only / "song.wav", "You cannot write to " + read_only.path().string() + "."},
        {read_only / "new" / "song.wav",
         "You cannot write to " + (read_only / "new").string() + "."},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.destination);
        const auto reply = save(id, c.destination.string());
        EXPECT_EQ(reply.status, 500u);
        EXPECT_EQ(nlohmann::json::parse(reply.body)["detail"], c.detail);
        EXPECT_EQ(request(port(), "GET", "/download/" + id).body, staged);
    }
    EXPECT_TRUE(fs::is_empty(full.path()));  // no partial copy left

    std::string long_name;
    while (long_name.size() < 246) long_name += "\xe9\x9f\xb3";  // one CJK character, 3 bytes
    long_name += ".wav";
    // 82 characters of 3 bytes make 246, and ".wav" brings the name to 250. The usual limit is 255
    // bytes, so a temporary name made by adding more than 5 bytes to this one would be refused.
    ASSERT_EQ(long_name.size(), 250u);
    const auto saved = save(id, (roomy / long_name).string());
    EXPECT_EQ(saved.status, 200u) << saved.body;
    EXPECT_EQ(read_file(roomy / long_name), staged);
    // The saved file is the sole entry, so no temporary copy stayed beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator{roomy.path()}, {}), 1);
    EXPECT_EQ(request(port(), "GET", "/download/" + id).status, 404u);
}

// With the temporary folder on a full file system, a job says so instead of blaming the input:
// here the converter's output does not fit (an upload that does not fit is refused, below).
TEST_F(ConvertRoutes, AFullTemporaryFolderIsNamedInTheTaskError) {
    testing::make_tone(tmp / "long.wav", 30);  // about 2.6 MB as WAV, much less as FLAC
    const auto flac = convert(read_file(tmp / "long.wav"), "flac");
    ASSERT_EQ(flac.task["status"], "done") << flac.task;
    const auto small =
        request(port(), "GET", "/download/" + flac.task["downloadId"].get<std::string>()).body;
    // The FLAC has to fit into the 1 MiB file system below as an upload, with room to spare, so
    // that what fails there is the writing of the WAV of about 2.6 MB.
    ASSERT_LT(small.size(), 512u * 1024);

    testing::Tmpfs tiny{tmp / "tiny", "1m"};
    if (!tiny.mounted()) GTEST_SKIP() << "cannot mount tmpfs (needs root)";
    service = std::make_unique<testing::TestService>(tasks, downloads, tiny.path());
    const auto end = convert(small, "wav");
    // The local tiny is destroyed before the fixture's members, so the service that works in it is
    // ended here first.
    service.reset();
    EXPECT_EQ(end.task["error"], "There is not enough space on " + tiny.path().string() + ".");
}

// Sends `head` (a request's header without its final empty line) and the chunked `body` piece by
// piece until an answer arrives or all of it is sent; gives the answer's status line and the rest
// of what came back.
std::pair<std::string, std::string> chunked_until_answered(std::uint16_t port,
                                                           const std::string& head,
                                                           const std::string& body) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket{io};
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    // Errors are collected, not thrown: the service may answer and close while pieces are still
    // being sent, which is an expected outcome here.
    boost::system::error_code ec;
    boost::asio::write(socket, boost::asio::buffer(head + "Transfer-Encoding: chunked\r\n\r\n"),
                       ec);
    constexpr std::size_t piece = 64 * 1024;
    std::size_t sent = 0;
    // The loop stops as soon as bytes of an answer are waiting, so the rest of the body stays
    // unsent.
    for (; !ec && sent < body.size() && socket.available(ec) == 0; sent += piece) {
        const auto data = body.substr(sent, piece);
        char size[32];
        // A chunk is its size in hexadecimal, a line end, the data and another line end; a full
        // piece of 65,536 bytes begins with "10000".
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        boost::asio::write(socket, boost::asio::buffer(size + data + "\r\n"), ec);
    }
    // The closing chunk of size zero is sent only after the whole body. sent grows in whole pieces
    // and can pass the body's size, hence the comparison with >=.
    if (!ec && sent >= body.size())
        boost::asio::write(socket, boost::asio::buffer("0\r\n\r\n", 5), ec);
    std::string answer;
    std::array<char, 4096> chunk;
    // ec is cleared first, because an answer may have arrived even though the last write failed.
    // Reading goes on until the service closes the connection or another error comes.
    for (ec = {}; !ec;)
        answer.append(chunk.data(), socket.read_some(boost::asio::buffer(chunk), ec));
    const auto line_end = answer.find("\r\n");
    return {answer.substr(0, line_end),
            answer.substr(line_end == std::string::npos ? 0 : line_end)};
}

// An upload larger than the free space of the work folder's file system (less its margin) is
// refused at once, the body left unread: by its announced length before any of it arrives, a
// chunked one as soon as it grows past. A file that fits is still converted there.
TEST_F(ConvertRoutes, AnUploadLargerThanTheFreeSpaceIsRefused) {
    testing::Tmpfs tiny{tmp / "tiny", "1m"};
    if (!tiny.mounted()) GTEST_SKIP() << "cannot mount tmpfs (needs root)";
    service = std::make_unique<testing::TestService>(tasks, downloads, tiny.path());
    const auto detail = nlohmann::json{{"detail", "There is not enough free space on " +
                                                      tiny.path().string() + " for this file."}}
                            .dump();
    // The empty line that ends a header is left out, as the two requests below each add their own
    // field for the body's length.
    const auto head = "POST /convert HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                      "\r\n" + testing::token_field() +
                      "Content-Type: multipart/form-data; boundary=" + testing::form_boundary +
                      "\r\n";

    // The header alone: the answer comes without a byte of the body.
    const auto announced = testing::send_raw(port(), head + "Content-Length: 2000000\r\n\r\n");
    EXPECT_EQ(announced.status, 413u);
    EXPECT_EQ(announced.body, detail);
    // The announced body is not read, so the connection cannot serve another request and has to
    // close.
    EXPECT_EQ(announced.field("connection"), "close");
    EXPECT_TRUE(fs::is_empty(tiny.path()));

    // At 4 MiB the file outgrows the file system long before its end, and without an announced
    // length the service can notice that only while the chunks arrive.
    const auto body =
        testing::multipart_body({{"format", "mp3"}, {"file", std::string(4 << 20, 'a'), true}});
    const auto [status, rest] = chunked_until_answered(port(), head, body);
    EXPECT_EQ(status, "HTTP/1.1 413 Payload Too Large");
    EXPECT_TRUE(rest.ends_with(detail)) << rest;
    EXPECT_TRUE(fs::is_empty(tiny.path()));

    EXPECT_EQ(convert(media(Media::ToneWav), "mp3").task["status"], "done");
}

TEST_F(ConvertRoutes, SaveBodyRefusals) {
    struct Case {
        const char* name;
        const char* content_type;
        std::string body;
        unsigned status;
    };
    // A repeated member is refused instead of letting one of its values win. An unknown member is
    // ignored: the last row passes the check of the body and fails just because nothing is staged
    // under its id.
    const Case cases[] = {
        {"no JSON type", "text/plain", R"({"downloadId":"a","path":"/tmp/x"})", 415},
        {"not JSON", "application/json", "{downloadId", 400},
        {"not an object", "application/json", "[1]", 422},
        {"missing path", "application/json", R"({"downloadId":"a"})", 422},
        {"path not a string", "application/json", R"({"downloadId":"a","path":1})", 422},
        {"repeated member", "application/json", R"({"downloadId":"a","path":"/x","path":"/y"})",
         422},
        {"unknown id", "application/json; charset=utf-8",
         R"({"downloadId":"a","path":"/x","more":1})", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply =
            request(port(), "POST", "/save", {{"Content-Type", c.content_type}}, c.body);
        EXPECT_EQ(reply.status, c.status);
        // Two rows expect 400, so the status alone does not tell them apart. The unknown id is the
        // row left out of this check, as its refusal comes from the download and not from the
        // body's form. The name is compared as a std::string because two character pointers would
        // be compared by address.
        if (c.status != 400 || c.name != std::string{"unknown id"}) {
            EXPECT_EQ(reply.field("content-type"), "text/plain; charset=utf-8");
            EXPECT_FALSE(reply.body.starts_with("{"));
        }
    }
}

// The time limit of an answer covers each piece written, not the whole body: a reader slower
// than the limit allows for the whole file still gets all of it.
TEST_F(ConvertRoutes, ADownloadReadSlowlyForMoreThanAMinuteArrivesWhole) {
    // 68 MiB are 1,088 pieces of 64 KiB; with a pause of 62.5 ms after each, reading them takes at
    // least 68 seconds.
    constexpr std::size_t size = 68u << 20;
    const auto big = tmp / "big.wav";
    std::ofstream{big}.close();
    // The file is extended without writing any data. It is staged directly, without a conversion,
    // so it need not be real audio.
    fs::resize_file(big, size);
    const auto id = downloads.stage_file(big, "big.wav");
    ASSERT_TRUE(id);

    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket{io};
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port()});
    // A small buffer keeps the system from taking in much of the body ahead of the slow reads;
    // otherwise the service could finish sending long before the reader does.
    socket.set_option(boost::asio::socket_base::receive_buffer_size{64 * 1024});
    const auto get = "GET /download/" + *id +
                     " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n" +
                     testing::token_field() + "Connection: close\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(get));
    // About 1 MiB a second: 64 KiB every 62.5 ms.
    std::vector<char> chunk(64 * 1024);
    std::size_t received = 0;
    boost::system::error_code ec;
    const auto begin = std::chrono::steady_clock::now();
    // A read may return less than a full piece, which makes the download slower but not faster.
    // The service closes the connection after the body, so the end of the stream ends the loop.
    while (!ec) {
        received += socket.read_some(boost::asio::buffer(chunk), ec);
        std::this_thread::sleep_for(62500us);
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin);
    EXPECT_EQ(ec, boost::asio::error::eof);
    EXPECT_GT(seconds.count(), 60.0);
    EXPECT_GT(received, size);  // the header and the whole body
    // The surplus over the file's size is the answer's header, which has to stay below 1,024
    // bytes; a larger surplus would mean extra data.
    EXPECT_LT(received, size + 1024);
}

}  // namespace
}  // namespace harvelo
