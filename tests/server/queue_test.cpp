// Many tasks at once over a real socket: GET /tasks, the playlists of the fake yt-dlp, the limit
// on downloads at once, and saves into a folder that never replace a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "downloads/folder_save.hpp"
#include "support/forms.hpp"
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_service.hpp"
#include "sys/user_folders.hpp"
#include "url/form_urlencoded.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::post_form;
using testing::read_file;
using testing::request;

// Pads the number to nine digits, which with "pl" makes an eleven-character id: 1 gives
// pl000000001 and 20 gives pl000000020. The number must have at most nine digits, as the unsigned
// subtraction would wrap below zero.
std::string song_link(int number) {
    return "https://www.youtube.com/watch?v=pl" +
           std::string(9 - std::to_string(number).size(), '0') + std::to_string(number);
}

// The work folders of audio links in `folder`.
std::ptrdiff_t audio_work_folders(const fs::path& folder) {
    return std::ranges::count_if(fs::directory_iterator{folder}, [](const fs::path& entry) {
        return entry.filename().string().starts_with("ytaudio-");
    });
}

// Runs `work(i)` for every i below `count`, spread over four threads.
template <class Work>
void on_four_threads(std::size_t count, Work work) {
    // The jthreads join when this vector is destroyed, so the function returns only after all the
    // work is done. Each thread takes every fourth index: with a count of 10, the second one runs
    // 1, 5 and 9. No index is given out twice, so work may write to its own element of a shared
    // vector without a lock.
    std::vector<std::jthread> threads;
    for (std::size_t first = 0; first < 4; ++first) {
        threads.emplace_back([=] {
            for (std::size_t i = first; i < count; i += 4) work(i);
        });
    }
}

// Whether every task of `ids` passes `wanted` within five minutes (a bound for a hang, wide
// enough for a loaded machine under the sanitizers), each checked until it passes; a task that
// never does is named with its state.
template <class Wanted>
bool all_reach(TaskRegistry& tasks, const std::vector<std::string>& ids, Wanted wanted) {
    // One deadline serves all the ids together. A task that has passed is not looked at again, so
    // the wanted state should be one that lasts; the result does not show that all the tasks were
    // in it at the same moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes{5};
    for (const auto& id : ids) {
        while (true) {
            const auto task = tasks.find_task(id);
            if (task && wanted(*task)) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "task " << id << (task ? " has status " : " is gone")
                              << (task ? static_cast<int>(task->status) : -1) << " in phase "
                              << (task ? task->phase : "");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{100});
        }
    }
    return true;
}

bool in_phase(const Task& task, std::string_view phase) { return task.phase == phase; }

// Runs the service inside the test's own process, so a test can go over HTTP and also look
// straight into the task registry or count the process's descriptors. The fake yt-dlp writes the
// start and end of its downloads to spans.txt, from which most_downloads_at_once() works out the
// overlap.
class Queue : public testing::FakeYtDlpTest {
  protected:
    void SetUp() override {
        set_fake("FAKE_YTDLP_SPANS", tmp / "spans.txt");
        start_service();
    }

    testing::HttpReply put_settings(const json& changes) {
        return request(port(), "PUT", "/settings", {{"Content-Type", "application/json"}},
                       changes.dump());
    }
    testing::HttpReply playlist(const std::string& link) {
        return request(port(), "GET", "/playlist?" + serialize_form_urlencoded({{"url", link}}));
    }
    std::string start_mp3(const std::string& link) {
        const auto reply = post_form(port(), "/youtube/convert",
                                     {{"url", link}, {"format", "mp3"}, {"bitrate", "128"}});
        // An EXPECT, because GoogleTest's ASSERT macros cannot be used in a function that returns
        // a value. It reports the reply's body before at() throws over a missing taskId.
        EXPECT_EQ(reply.status, 200u) << reply.body;
        return json::parse(reply.body).at("taskId").get<std::string>();
    }
    testing::HttpReply save_to_folder(const std::string& download_id) {
        return request(port(), "POST", "/save", {{"Content-Type", "application/json"}},
                       json{{"downloadId", download_id}, {"toFolder", true}}.dump());
    }

    // The most downloads of the fake that ran at the same moment.
    int most_downloads_at_once() const {
        // Each line holds a time and a change of +1 or -1. Sorted by time, their running sum is
        // the number of downloads under way, and its peak is the answer: starts at 1.0 and 1.5,
        // then an end and a start at 2.0, give 1, 2, 1, 2 and so 2. Without the file the answer is
        // 0.
        std::ifstream spans{tmp / "spans.txt"};
        std::vector<std::pair<double, int>> changes;
        double at = 0;
        int change = 0;
        while (spans >> at >> change) changes.emplace_back(at, change);
        std::ranges::sort(changes);  // at a tie an end (-1) comes before a start
        int running = 0;
        int most = 0;
        for (const auto& [when, step] : changes) most = std::max(most, running += step);
        return most;
    }

    // Starts the songs 1 to `count` as MP3s and waits for all of them through GET /tasks.
    std::vector<json> run_songs(int count) {
        for (int number = 1; number <= count; ++number) start_mp3(song_link(number));
        // 1,200 polls with pauses of 100 ms allow about two minutes. The list returned holds every
        // task the service still lists, those of earlier calls included.
        for (int polls = 0; polls < 1200; ++polls) {
            const auto listed = json::parse(request(port(), "GET", "/tasks").body)["tasks"];
            const bool running = std::ranges::any_of(
                listed, [](const json& task) { return task["status"] == "running"; });
            if (!running) return {listed.begin(), listed.end()};
            std::this_thread::sleep_for(std::chrono::milliseconds{100});
        }
        ADD_FAILURE() << "the songs did not end";
        return {};
    }
};

TEST_F(Queue, TasksListsEveryTaskOldestFirstInTheProgressForm) {
    std::vector<std::string> ids;
    // These tasks are made directly in the registry, so no download runs and their states stay
    // still while the two views are compared.
    for (int i = 0; i < 300; ++i) ids.push_back(tasks.new_task());
    tasks.set_error(ids[1], "It failed.");
    const auto reply = request(port(), "GET", "/tasks");
    ASSERT_EQ(reply.status, 200u);
    const auto listed = json::parse(reply.body)["tasks"];
    ASSERT_EQ(listed.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto without_id = listed[i];
        EXPECT_EQ(without_id["id"], ids[i]);
        without_id.erase("id");
        EXPECT_EQ(without_id, json::parse(task_json(*tasks.find_task(ids[i]))));
    }
    EXPECT_EQ(listed[1]["error"], "It failed.");
    // Asking a second time shows that listing the tasks does not remove them, the failed one
    // included.
    EXPECT_EQ(json::parse(request(port(), "GET", "/tasks").body)["tasks"].size(), 300u);
}

TEST_F(Queue, NoMoreDownloadsRunAtOnceThanTheSettingAllows) {
    const auto ended = run_songs(20);
    ASSERT_EQ(ended.size(), 20u);
    for (const auto& task : ended) EXPECT_EQ(task["status"], "done") << task.dump();
    EXPECT_LE(most_downloads_at_once(), 3);
    // The lower bound shows that downloads do overlap; running them one by one would also satisfy
    // the upper bound.
    EXPECT_GE(most_downloads_at_once(), 2);

    // Drops the spans of the first twenty songs, whose overlaps would otherwise count against the
    // new limit of one.
    fs::remove(tmp / "spans.txt");
    ASSERT_EQ(put_settings({{"parallelDownloads", 1}}).status, 200u);
    // The registry still lists the 20 earlier tasks, so 6 more make 26.
    EXPECT_EQ(run_songs(6).size(), 26u);
    EXPECT_EQ(most_downloads_at_once(), 1);
}

// Links waiting for their download's turn hold no descriptor and no folder, there are at most as
// many as the limit, and aborting them all leaves GET /health answering and nothing behind.
TEST_F(Queue, WaitingLinksHoldNothingAreBoundedAndLeaveAtOnce) {
    // The download that holds the one turn outlasts the test, however slow the machine.
    set_fake("FAKE_YTDLP_SILENT_SECONDS", "3600");
    ASSERT_EQ(put_settings({{"parallelDownloads", 1}}).status, 200u);
    const auto blocking = "https://www.youtube.com/watch?v=silentLong0";
    const auto running = start_mp3(blocking);
    // The first link must hold the only turn before the others start, so that they all have to
    // wait. Its own descriptors are then part of the baseline counted next.
    ASSERT_TRUE(all_reach(tasks, {running}, [](const Task& t) { return in_phase(t, "download"); }));
    const auto descriptors = testing::open_descriptors(getpid());

    // Sized in advance so that each thread assigns only its own element and the vector never grows
    // under them.
    std::vector<std::string> waiting(waiting_downloads_limit);
    on_four_threads(waiting.size(), [&](std::size_t i) { waiting[i] = start_mp3(blocking); });
    // One link beyond the limit, sent through the video route, shows that both routes share the
    // same bound.
    const auto refused =
        post_form(port(), "/youtube/download-video", {{"url", blocking}, {"format_id", "18"}});
    EXPECT_EQ(refused.status, 429u);
    EXPECT_EQ(refused.body, json({{"detail",
                                   "Too many downloads are waiting. Try again when some have "
                                   "finished."}})
                                .dump());
    ASSERT_TRUE(all_reach(tasks, waiting, [](const Task& t) { return in_phase(t, "waiting"); }));
    EXPECT_LE(testing::open_descriptors(getpid()), descriptors + 8);
    // The one folder belongs to the running download; the waiting links have made none.
    EXPECT_EQ(audio_work_folders(service_tmp()), 1);

    std::atomic<bool> aborting{true};
    std::chrono::steady_clock::duration longest{};
    std::jthread health{[&] {
        while (aborting) {
            const auto asked = std::chrono::steady_clock::now();
            EXPECT_EQ(request(port(), "GET", "/health").status, 200u);
            longest = std::max(longest, std::chrono::steady_clock::now() - asked);
        }
    }};
    on_four_threads(waiting.size(), [&](std::size_t i) {
        EXPECT_EQ(request(port(), "POST", "/abort/" + waiting[i]).status, 200u);
    });
    // The flag must fall before the join, or the health thread would loop forever. The join must
    // come before longest is read, since that variable is not atomic and the thread writes it.
    aborting = false;
    health.join();
    EXPECT_LT(longest, std::chrono::seconds{1}) << "GET /health hung while the links left";
    // The running download is aborted last, so its turn does not come free while the waiting links
    // are leaving.
    EXPECT_EQ(request(port(), "POST", "/abort/" + running).status, 200u);
    waiting.push_back(running);
    EXPECT_TRUE(
        all_reach(tasks, waiting, [](const Task& t) { return t.status == TaskStatus::Cancelled; }));
    EXPECT_EQ(audio_work_folders(service_tmp()), 0);
    EXPECT_LE(testing::open_descriptors(getpid()), descriptors + 8);
}

TEST_F(Queue, APlaylistIsListedFromTheFlatAnswer) {
    // A watch or youtu.be link that carries a list parameter counts as the whole list. The entries
    // start at the first song even when the link names the second, as the pl000000002 case shows.
    const std::map<std::string, std::size_t> lists = {
        {"https://www.youtube.com/playlist?list=PLfake5", 5},
        {"https://www.youtube.com/watch?v=pl000000001&list=PLfake5&index=1", 5},
        {"https://youtu.be/pl000000002?list=PLfake5", 5},
        {"https://www.youtube.com/@fakeChannel", 3},
    };
    for (const auto& [link, count] : lists) {
        SCOPED_TRACE(link);
        const auto reply = playlist(link);
        ASSERT_EQ(reply.status, 200u) << reply.body;
        const auto answer = json::parse(reply.body);
        ASSERT_EQ(answer["entries"].size(), count);
        EXPECT_EQ(answer["entries"][0], (json{{"id", "pl000000001"},
                                              {"title", "Song 1"},
                                              {"url", song_link(1)},
                                              {"duration", 1}}));
    }
    EXPECT_EQ(json::parse(playlist("https://www.youtube.com/playlist?list=PLfake5").body)["title"],
              "A fake playlist of 5");
    const std::map<std::string, std::string> refused = {
        {"https://www.youtube.com/watch?v=pl000000001",
         "This link is not a playlist or a channel."},
        {"https://www.youtube.com/playlist?list=PLgone",
         "Could not read the playlist. It may be private or unavailable."},
        {"file:///etc/passwd", "Only http and https links are supported."},
    };
    for (const auto& [link, message] : refused) {
        SCOPED_TRACE(link);
        const auto reply = playlist(link);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(json::parse(reply.body)["detail"], message);
    }
}

TEST_F(Queue, SavesIntoTheFolderNeverReplaceAFile) {
    const auto folder = tmp / "Saved here";
    ASSERT_EQ(put_settings({{"saveFolder", folder.string()}}).status, 200u);
    fs::create_directories(folder);
    std::ofstream{folder / "Song 1.mp3"} << "the user's own";
    std::vector<std::string> saved;
    // The same song is fetched and saved twice. The first save meets the user's file and takes
    // (2); the second meets both and takes (3).
    for (int round = 0; round < 2; ++round) {
        const auto end = testing::wait_for_task(port(), start_mp3(song_link(1)));
        ASSERT_EQ(end.task["status"], "done") << end.task.dump();
        const auto reply = save_to_folder(end.task["downloadId"]);
        ASSERT_EQ(reply.status, 200u) << reply.body;
        saved.push_back(json::parse(reply.body)["path"]);
    }
    EXPECT_EQ(saved, (std::vector<std::string>{(folder / "Song 1 (2).mp3").string(),
                                               (folder / "Song 1 (3).mp3").string()}));
    EXPECT_EQ(read_file(folder / "Song 1.mp3"), "the user's own");
    for (const auto& path : saved) EXPECT_GT(fs::file_size(path), 1000u);
}

TEST(FolderSave, NamesAndFolders) {
    // The number goes before the last extension only, so a.b.flac keeps its first dot. A leading
    // dot does not start an extension, so .hidden gets the number at its end.
    const std::pair<const char*, const char*> names[] = {
        {"song.mp3", "song (2).mp3"},
        {"a.b.flac", "a.b (2).flac"},
        {"noext", "noext (2)"},
        {".hidden", ".hidden (2)"},
    };
    for (const auto& [name, numbered] : names) EXPECT_EQ(numbered_name(name, 2), numbered);

    const fs::path home = "/home/u";
    const auto dirs =
        "# written by xdg-user-dirs-update\n"
        "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
        "XDG_VIDEOS_DIR=\"/srv/videos\"\n"
        "XDG_DESKTOP_DIR=\"Desktop\"\n";
    // $HOME is replaced by the given home and an absolute path is taken as it stands. A relative
    // path gives an empty result, and so does XDG_MUSIC, which is only the beginning of a key in
    // the file: the key has to match whole.
    EXPECT_EQ(user_dir_entry(dirs, "XDG_MUSIC_DIR", home), "/home/u/Musik");
    EXPECT_EQ(user_dir_entry(dirs, "XDG_VIDEOS_DIR", home), "/srv/videos");
    EXPECT_EQ(user_dir_entry(dirs, "XDG_DESKTOP_DIR", home), "");
    EXPECT_EQ(user_dir_entry(dirs, "XDG_MUSIC", home), "");
}

}  // namespace
}  // namespace harvelo
