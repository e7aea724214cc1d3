// The settings store over a real socket: GET and PUT /settings, the file they live in, the
// private copy of a cookies file, the browsers found on the machine, and what yt-dlp is given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "settings/browsers.hpp"
#include "settings/settings_store.hpp"
#include "support/forms.hpp"
#include "support/temp_dir.hpp"
#include "support/test_service.hpp"
#include "url/form_urlencoded.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::request;

const json defaults = {
    {"cookiesFromBrowser", nullptr}, {"cookiesFile", nullptr},   {"proxy", nullptr},
    {"rateLimit", nullptr},          {"ytdlpChannel", "stable"}, {"parallelDownloads", 3},
    {"saveFolder", nullptr},         {"askWhereToSave", true}};

constexpr auto cookies_text =
    "# Netscape HTTP Cookie File\n.youtube.com\tTRUE\t/\tTRUE\t0\tSID\tsecret\n";

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream{path, std::ios::binary} << text;
}

// The profiles of the browsers found on the test's machine: Firefox and Chromium.
void plant_browsers(const fs::path& home, const fs::path& config) {
    write_file(home / ".mozilla/firefox/abcd.default-release/cookies.sqlite", "");
    write_file(config / "chromium/Profile 1/Cookies", "");
}

class SettingsRoutes : public testing::FakeYtDlpTest {
  protected:
    SettingsFiles files{tmp / "config/harvelo/settings.json",
                        tmp / "data/harvelo/private/cookies.txt", tmp / "home", tmp / "config"};

    void SetUp() override {
        set_fake("FAKE_YTDLP_LOG", tmp / "commands.log");
        plant_browsers(files.home, files.config);
        start();
    }
    void start() { start_service("/usr/bin/ffmpeg", files); }

    testing::HttpReply put(const json& changes) {
        return request(port(), "PUT", "/settings", {{"Content-Type", "application/json"}},
                       changes.dump());
    }
    json settings() { return json::parse(request(port(), "GET", "/settings").body); }

    // The arguments of the fake's last run, after a look-up of a video's formats.
    json ytdlp_arguments() {
        const auto query = serialize_form_urlencoded({{"url", "https://youtu.be/Ab3_dE-fG9h"}});
        request(port(), "GET", "/youtube/formats?" + query);
        std::ifstream log{tmp / "commands.log"};
        std::string line;
        std::string last;
        while (std::getline(log, line)) last = line;
        return json::parse(last);
    }
};

bool has_pair(const json& arguments, std::string_view option, std::string_view value) {
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == option) return arguments[i + 1] == value;
    }
    return false;
}

bool names_option(const json& arguments, std::string_view option) {
    return std::ranges::find(arguments, json(option)) != arguments.end();
}

TEST_F(SettingsRoutes, ChangesAreKeptInAPrivateFileAndReadAtTheNextStart) {
    EXPECT_EQ(settings(), defaults);
    EXPECT_FALSE(fs::exists(files.settings));
    const json changes = {{"cookiesFromBrowser", "firefox:abcd.default-release"},
                          {"proxy", "socks5://127.0.0.1:1080"},
                          {"rateLimit", 500000},
                          {"ytdlpChannel", "nightly"},
                          {"parallelDownloads", 8},
                          {"saveFolder", "/home/someone/Music/From links"},
                          {"askWhereToSave", false}};
    auto expected = defaults;
    expected.update(changes);
    const auto reply = put(changes);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(json::parse(reply.body), expected);
    EXPECT_EQ(mode_of(files.settings), 0600u);
    EXPECT_EQ(mode_of(files.settings.parent_path()), 0700u);
    // Only the keys given change.
    EXPECT_EQ(put({{"rateLimit", nullptr}}).status, 200u);
    expected["rateLimit"] = nullptr;
    start();
    EXPECT_EQ(settings(), expected);
}

TEST_F(SettingsRoutes, AnUnknownKeyOrABadValueIsRefusedByNameAndChangesNothing) {
    ASSERT_EQ(put({{"proxy", "http://proxy.example:3128"}}).status, 200u);
    const auto before = read_file(files.settings);
    const struct {
        json changes;
        std::string key;
    } cases[] = {
        {{{"theme", "dark"}}, "theme"},
        {{{"saveFolder", "Music"}}, "saveFolder"},
        {{{"parallelDownloads", 0}}, "parallelDownloads"},
        {{{"parallelDownloads", 9}}, "parallelDownloads"},
        {{{"parallelDownloads", "3"}}, "parallelDownloads"},
        {{{"askWhereToSave", 1}}, "askWhereToSave"},
        {{{"cookiesFromBrowser", "netscape"}}, "cookiesFromBrowser"},
        {{{"cookiesFromBrowser", "chrome+gnomekeyring"}}, "cookiesFromBrowser"},
        {{{"cookiesFromBrowser", "firefox:a::container"}}, "cookiesFromBrowser"},
        {{{"cookiesFromBrowser", 3}}, "cookiesFromBrowser"},
        // Only a browser or a profile that GET /settings/browsers lists.
        {{{"cookiesFromBrowser", "chromium:../../../../etc"}}, "cookiesFromBrowser"},
        {{{"cookiesFromBrowser", "firefox:/etc"}}, "cookiesFromBrowser"},
        {{{"cookiesFromBrowser", "firefox:Profile 1"}}, "cookiesFromBrowser"},
        {{{"cookiesFromBrowser", "chrome"}}, "cookiesFromBrowser"},
        {{{"cookiesFile", "cookies.txt"}}, "cookiesFile"},
        {{{"cookiesFile", (tmp / "missing.txt").string()}}, "cookiesFile"},
        {{{"cookiesFromBrowser", "firefox"}, {"cookiesFile", "/tmp/c.txt"}}, "cookiesFile"},
        {{{"proxy", "ftp://proxy.example"}}, "proxy"},
        {{{"proxy", "http://user:secret@proxy.example:3128"}}, "proxy"},
        {{{"proxy", ""}}, "proxy"},
        {{{"rateLimit", 0}}, "rateLimit"},
        {{{"rateLimit", -5}}, "rateLimit"},
        {{{"rateLimit", 1.5}}, "rateLimit"},
        {{{"rateLimit", "1M"}}, "rateLimit"},
        {{{"ytdlpChannel", "master"}}, "ytdlpChannel"},
        // A good change beside a bad one is refused with it.
        {{{"rateLimit", 1000}, {"ytdlpChannel", "beta"}}, "ytdlpChannel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changes.dump());
        const auto reply = put(c.changes);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(json::parse(reply.body).value("key", ""), c.key);
    }
    EXPECT_EQ(
        request(port(), "PUT", "/settings", {{"Content-Type", "application/json"}}, "{").status,
        400u);
    EXPECT_EQ(read_file(files.settings), before);
    EXPECT_EQ(settings()["proxy"], "http://proxy.example:3128");
}

TEST_F(SettingsRoutes, ACorruptFileIsMovedAsideAndTheDefaultsUsed) {
    for (const auto* text : {"{\"proxy\": ", "[1,2]", "{\"rateLimit\": \"fast\"}"}) {
        SCOPED_TRACE(text);
        fs::remove_all(files.settings.parent_path());
        write_file(files.settings, text);
        start();
        EXPECT_EQ(settings(), defaults);
        EXPECT_FALSE(fs::exists(files.settings));
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator{files.settings.parent_path()}) {
            aside.push_back(entry.path());
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(aside[0].filename().string().starts_with("settings.json.corrupt-"));
        EXPECT_EQ(read_file(aside[0]), text);
    }
    // Keys of a later version are left out, the rest kept.
    write_file(files.settings, R"({"proxy":"none","parallelDownloads":4})");
    start();
    EXPECT_EQ(settings()["proxy"], "none");
}

// A pipe in place of the file is never waited on: the service starts with the defaults, and the
// pipe is moved aside as a file that cannot be read.
TEST_F(SettingsRoutes, APipeInPlaceOfTheFileIsMovedAsideAndTheDefaultsUsed) {
    fs::remove_all(files.settings.parent_path());
    fs::create_directories(files.settings.parent_path());
    ASSERT_EQ(mkfifo(files.settings.c_str(), 0600), 0);
    start();
    EXPECT_EQ(settings(), defaults);
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator{files.settings.parent_path()}) {
        aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].filename().string().starts_with("settings.json.corrupt-"));
    EXPECT_TRUE(fs::is_fifo(aside[0]));
    EXPECT_EQ(put({{"proxy", "none"}}).status, 200u);
}

// Two services sharing the file, each changing its own key at the same time, keep both changes.
TEST(SettingsStores, ServicesSharingTheFileKeepEachOthersChanges) {
    testing::TempDir tmp;
    const SettingsFiles files{tmp / "config/harvelo/settings.json", {}, {}, {}};
    SettingsStore first{files};
    SettingsStore second{files};
    constexpr std::uint64_t changes = 20;
    std::thread rates{[&first] {
        for (std::uint64_t rate = 1; rate <= changes; ++rate) {
            EXPECT_TRUE(first.change({{"rateLimit", rate}}));
        }
    }};
    for (std::uint64_t count = 1; count <= changes; ++count) {
        EXPECT_TRUE(second.change({{"parallelDownloads", 1 + count % 8}}));
    }
    rates.join();
    const auto kept = SettingsStore{files}.current();
    EXPECT_EQ(kept.rate_limit, changes);
    EXPECT_EQ(kept.parallel_downloads, 1 + changes % 8);
}

TEST_F(SettingsRoutes, YtdlpGetsTheSignInProxyAndRateLimitChosen) {
    EXPECT_FALSE(names_option(ytdlp_arguments(), "--cookies"));
    EXPECT_FALSE(names_option(ytdlp_arguments(), "--proxy"));

    ASSERT_EQ(put({{"cookiesFromBrowser", "chromium:Profile 1"},
                   {"proxy", "none"},
                   {"rateLimit", 250000}})
                  .status,
              200u);
    auto arguments = ytdlp_arguments();
    EXPECT_TRUE(has_pair(arguments, "--cookies-from-browser", "chromium:Profile 1"));
    EXPECT_TRUE(has_pair(arguments, "--proxy", ""));
    EXPECT_TRUE(has_pair(arguments, "--limit-rate", "250000"));
    EXPECT_EQ(arguments.back(), "https://www.youtube.com/watch?v=Ab3_dE-fG9h");

    ASSERT_EQ(put({{"proxy", "http://127.0.0.1:3128"}}).status, 200u);
    EXPECT_TRUE(has_pair(ytdlp_arguments(), "--proxy", "http://127.0.0.1:3128"));
}

TEST_F(SettingsRoutes, ACookiesFileIsGivenAsAPrivateCopyRemovedWhenTheChoiceChanges) {
    const auto original = tmp / "home/Downloads/cookies.txt";
    write_file(original, cookies_text);
    fs::permissions(original, fs::perms{0644});
    const auto reply = put({{"cookiesFile", original.string()}});
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(json::parse(reply.body)["cookiesFile"], original.string());
    EXPECT_EQ(read_file(files.cookies_copy), cookies_text);
    EXPECT_EQ(mode_of(files.cookies_copy), 0600u);
    EXPECT_EQ(mode_of(files.cookies_copy.parent_path()), 0700u);
    EXPECT_TRUE(has_pair(ytdlp_arguments(), "--cookies", files.cookies_copy.string()));
    EXPECT_EQ(mode_of(original), 0644u);
    // The cookies themselves are never in an answer.
    EXPECT_EQ(settings().dump().find("secret"), std::string::npos);

    // A file that is not cookies is refused; the copy of the earlier one stays.
    write_file(tmp / "notes.txt", "{\"cookies\": []}\n");
    EXPECT_EQ(put({{"cookiesFile", (tmp / "notes.txt").string()}}).status, 400u);
    EXPECT_TRUE(fs::exists(files.cookies_copy));

    // Choosing a browser drops the file and its copy.
    const auto browser = json::parse(put({{"cookiesFromBrowser", "firefox"}}).body);
    EXPECT_EQ(browser["cookiesFile"], nullptr);
    EXPECT_FALSE(fs::exists(files.cookies_copy));
    const auto arguments = ytdlp_arguments();
    EXPECT_TRUE(has_pair(arguments, "--cookies-from-browser", "firefox"));
    EXPECT_FALSE(names_option(arguments, "--cookies"));
    EXPECT_EQ(read_file(original), cookies_text);
}

// A pipe or a link at the cookies file's path is refused at once with a sentence, never read:
// nothing waits for a writer, and the other routes go on answering.
TEST_F(SettingsRoutes, ACookiesFileMustBeARegularFileNotAPipeOrALink) {
    const auto real = tmp / "home/cookies.txt";
    write_file(real, cookies_text);
    const auto pipe = tmp / "home/pipe.txt";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const auto link = tmp / "home/link.txt";
    fs::create_symlink(real, link);
    const auto link_to_pipe = tmp / "home/link-to-pipe.txt";
    fs::create_symlink(pipe, link_to_pipe);
    for (const auto& path : {pipe, link, link_to_pipe}) {
        SCOPED_TRACE(path);
        const auto reply = put({{"cookiesFile", path.string()}});
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(json::parse(reply.body),
                  json({{"key", "cookiesFile"},
                        {"detail",
                         "The cookies file must be a regular file, not a folder, a pipe or a "
                         "link: " +
                             path.string()}}));
        EXPECT_EQ(settings()["cookiesFile"], nullptr);
        EXPECT_EQ(request(port(), "GET", "/history").status, 200u);
    }
    EXPECT_FALSE(fs::exists(files.cookies_copy));
    EXPECT_EQ(put({{"cookiesFile", real.string()}}).status, 200u);
}

// Every choice GET /settings/browsers lists can be chosen.
TEST_F(SettingsRoutes, EachBrowserAndProfileListedCanBeChosen) {
    const auto listed = json::parse(request(port(), "GET", "/settings/browsers").body);
    std::vector<std::string> choices;
    for (const auto& browser : listed["browsers"]) {
        choices.push_back(browser["browser"]);
        for (const auto& profile : browser["profiles"]) choices.push_back(profile["choice"]);
    }
    EXPECT_EQ(choices, (std::vector<std::string>{"firefox", "firefox:abcd.default-release",
                                                 "chromium", "chromium:Profile 1"}));
    for (const auto& choice : choices) {
        const auto reply = put({{"cookiesFromBrowser", choice}});
        EXPECT_EQ(reply.status, 200u) << reply.body;
    }
}

TEST_F(SettingsRoutes, AVideoThatAskedForSignInWorksOnceABrowsersSignInIsChosen) {
    const auto form =
        std::vector<testing::FormPart>{{"url", "https://youtu.be/signedIn000"}, {"format", "mp3"}};
    const auto convert = [&] {
        const auto reply = testing::post_form(port(), "/youtube/convert", form);
        const auto id = json::parse(reply.body).at("taskId").get<std::string>();
        return testing::wait_for_task(port(), id).task;
    };
    const auto refused = convert();
    EXPECT_EQ(refused["status"], "error");
    EXPECT_TRUE(
        refused["error"].get<std::string>().starts_with("YouTube asks for a signed-in user."))
        << refused.dump();
    ASSERT_EQ(put({{"cookiesFromBrowser", "firefox"}}).status, 200u);
    EXPECT_EQ(convert()["status"], "done");
}

TEST(Browsers, ProfilesThatHoldCookiesAreFoundWhereYtdlpLooks) {
    testing::TempDir tmp;
    const auto home = tmp / "home";
    const auto config = tmp / "config";
    write_file(home / ".mozilla/firefox/ab12.default-release/cookies.sqlite", "");
    write_file(home / ".mozilla/firefox/cd34.empty/prefs.js", "");
    write_file(home / "snap/firefox/common/.mozilla/firefox/ef56.snap/cookies.sqlite", "");
    write_file(config / "chromium/Default/Cookies", "");
    write_file(config / "chromium/Profile 2/Network/Cookies", "");
    write_file(config / "chromium/Crash Reports/settings.dat", "");
    write_file(config / "BraveSoftware/Brave-Browser/Default/Network/Cookies", "");
    write_file(config / "google-chrome/Local State", "");

    json found = json::array();
    for (const auto& browser : find_browsers(home, config)) {
        json profiles = json::array();
        for (const auto& profile : browser.profiles)
            profiles.push_back({profile.name, profile.choice});
        found.push_back({browser.browser, browser.label, profiles});
    }
    const auto snap = (home / "snap/firefox/common/.mozilla/firefox/ef56.snap").string();
    EXPECT_EQ(found, json::parse(R"([
        ["firefox", "Firefox", [["ab12.default-release", "firefox:ab12.default-release"],
                                ["ef56.snap", "firefox:)" +
                                 snap + R"("]]],
        ["chromium", "Chromium", [["Default", "chromium:Default"],
                                  ["Profile 2", "chromium:Profile 2"]]],
        ["brave", "Brave", [["Default", "brave:Default"]]]
    ])"));
    EXPECT_TRUE(find_browsers(tmp / "nobody", tmp / "nothing").empty());
}

}  // namespace
}  // namespace harvelo
