// What the service tells of its tools: the parsing of what they print, the verdicts, and GET
// /tools over a real socket against stand-in tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "support/test_service.hpp"
#include "tools/tool_findings.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Builds the expected dates. It does not check them: sys_days would turn 30 February 2023 into 2
// March, so callers must pass real calendar days.
std::chrono::sys_days day(int y, unsigned m, unsigned d) {
    return std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} /
                                 std::chrono::day{d}};
}

TEST(ToolFindings, ReleaseDatesOfVersions) {
    // A date needs a four-digit year, a month and a day, and may carry a further part, which is
    // ignored. 2023.02.30 has the right shape but names no real day, so it must give no date
    // rather than one in March.
    const struct {
        std::string_view version;
        std::optional<std::chrono::sys_days> date;
    } cases[] = {
        {"2023.03.04", day(2023, 3, 4)},
        {"2025.11.12.232910", day(2025, 11, 12)},  // a nightly build
        {"2021.12.1", day(2021, 12, 1)},
        {"2023.02.30", std::nullopt},
        {"1.2.3", std::nullopt},
        {"2023.03", std::nullopt},
        {"nightly", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(release_date(c.version), c.date) << c.version;
}

TEST(ToolFindings, VersionNumbersAndEncoderNames) {
    // The number is taken out of the text around it: a leading name, a leading v and a trailing
    // bracket are all dropped. QuickJS versions are dates with hyphens, which must survive whole.
    EXPECT_EQ(version_number("deno 2.1.4 (stable, release, x86_64-unknown-linux-gnu)"), "2.1.4");
    EXPECT_EQ(version_number("v20.20.2"), "20.20.2");
    EXPECT_EQ(version_number("QuickJS version 2021-03-27"), "2021-03-27");
    EXPECT_EQ(version_number("no digits here"), "");
    // Both the outer spaces and the carriage return before the line break are trimmed.
    EXPECT_EQ(first_line("  ffmpeg version 5.1 \r\nbuilt with gcc\n"), "ffmpeg version 5.1");

    // The legend above the dashes has the same flag column as the real rows, so names may be taken
    // just from below the dashes; otherwise "=" would count as an encoder. Video encoders are kept
    // too.
    const auto names = encoder_names(
        "Encoders:\n V..... = Video\n A..... = Audio\n ------\n"
        " V....D a64multi             Multicolor charset\n"
        " A....D libmp3lame           libmp3lame MP3 (codec mp3)\n"
        " A..X.. vorbis               Vorbis\n");
    EXPECT_EQ(names, (std::set<std::string, std::less<>>{"a64multi", "libmp3lame", "vorbis"}));
}

TEST(ToolFindings, VerdictsAndAdvice) {
    // A fixed today makes the ages below independent of the real clock.
    const auto today = day(2026, 12, 15);
    // Returns just the yt-dlp section; the auto return type copies it out, so it outlives the
    // temporary document.
    const auto ytdlp = [&](std::optional<std::string> version) {
        ToolFindings findings;
        findings.ytdlp = YtdlpFindings{"/x/yt-dlp", std::move(version)};
        return tools_json(findings, today)["ytdlp"];
    };
    EXPECT_EQ(ytdlp("2026.09.16")["verdict"], "ok");  // 90 days old
    EXPECT_EQ(ytdlp("2026.09.16")["ageDays"], 90);
    // One day earlier than the release above makes 91 days, the first age that counts as old.
    const auto old = ytdlp("2026.09.15");
    EXPECT_EQ(old["verdict"], "old");
    EXPECT_EQ(old["releaseDate"], "2026-09-15");
    EXPECT_EQ(old["advice"],
              "This yt-dlp is 91 days old and may no longer work with YouTube; press \"Update "
              "yt-dlp\" to install the latest release.");
    // A version without a readable date has no age and is treated as old, while no version at all
    // means the tool is missing.
    EXPECT_EQ(ytdlp("nightly")["verdict"], "old");
    EXPECT_EQ(ytdlp(std::nullopt)["verdict"], "missing");

    // The default yt-dlp is 14 days old at today and recent enough to be told which runtime to
    // use, so the calls without a second argument test the runtimes alone.
    const auto javascript = [&](std::vector<RuntimeFindings> runtimes,
                                std::string ytdlp_version = "2026.12.01") {
        ToolFindings findings;
        findings.ytdlp = YtdlpFindings{"/x/yt-dlp", std::move(ytdlp_version)};
        findings.runtimes = std::move(runtimes);
        return tools_json(findings, today)["javascript"]["verdict"];
    };
    EXPECT_EQ(javascript({}), "missing");
    // Being present is not enough: Deno 1.46.3 is below 2.0 and Node 18.19.0 below 20, so the
    // verdict is the same as with no runtime.
    EXPECT_EQ(javascript({{"deno", "/d", "1.46.3"}, {"node", "/n", "18.19.0"}}), "missing");
    // An empty version, as when none could be read, does not count as usable.
    EXPECT_EQ(javascript({{"deno", "/d", ""}}), "missing");
    EXPECT_EQ(javascript({{"deno", "/d", "2.0.0"}}), "ok");
    EXPECT_EQ(javascript({{"node", "/n", "20.0.0"}}), "ok");
    EXPECT_EQ(javascript({{"qjs", "/q", "2021-03-27"}}), "missing");
    EXPECT_EQ(javascript({{"qjs", "/q", "2023-12-09"}}), "ok");
    // A yt-dlp older than 2025.11.12 uses only a Deno it finds itself.
    EXPECT_EQ(javascript({{"deno", "/d", "2.0.0"}}, "2023.03.04"), "ok");
    // This Node is recent enough in itself; it is the old yt-dlp that rules it out. The next line
    // does the same one day before the limit, with 2025.11.11.
    EXPECT_EQ(javascript({{"node", "/n", "22.3.0"}}, "2023.03.04"), "missing");
    EXPECT_EQ(javascript({{"qjs", "/q", "2025-04-26"}}, "2025.11.11"), "missing");
    // Only a yt-dlp that is told which runtime to use is said to use one.
    ToolFindings findings;
    findings.ytdlp = YtdlpFindings{"/x/yt-dlp", "2023.03.04"};
    findings.runtimes = {{"deno", "/d", "2.0.0"}};
    EXPECT_EQ(tools_json(findings, today)["javascript"]["uses"], nullptr);
    // Only the yt-dlp version changes here, to the limit itself, and that alone turns uses from
    // null into the Deno.
    findings.ytdlp->version = "2025.11.12";
    EXPECT_EQ(tools_json(findings, today)["javascript"]["uses"],
              json({{"name", "deno"}, {"path", "/d"}}));
}

// A stand-in tool: a shell script that runs `body` with its arguments.
fs::path stand_in(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    testing::write_file(path, "#!/bin/sh\n" + body + "\n");
    // Without the execute bits the script could not be started, and a runtime would not be
    // recognised as one.
    fs::permissions(path, fs::perms{0755});
    return path;
}

// Gives a shell command, not the text itself. Passing the text as an argument to %s keeps percent
// signs and backslashes in it literal; it must hold no single quote, which would end the shell's
// quoting.
std::string printing(const std::string& text) { return "printf '%s\\n' '" + text + "'"; }

// Lists four of the five encoders that the service reports on and leaves out libmp3lame, so a
// probe of this ffmpeg succeeds and still ends in the verdict "missing".
constexpr auto encoders_without_mp3 =
    "Encoders:\n A..... = Audio\n ------\n"
    " A..... aac                  AAC (Advanced Audio Coding)\n"
    " A....D flac                 FLAC (Free Lossless Audio Codec)\n"
    " A....D libvorbis            libvorbis (codec vorbis)\n"
    " A....D pcm_s16le            PCM signed 16-bit little-endian\n";

// Answers by the first argument: -version gives the two version lines, anything else the encoder
// table. One script thus serves both ffmpeg runs that a check makes.
std::string ffmpeg_stand_in_body() {
    return std::string{
               "case \"$1\" in -version) echo 'ffmpeg version 9.9-test Copyright'; "
               "echo 'built with cc';; *) printf '%s' '"} +
           encoders_without_mp3 + "';; esac";
}

// Gives a version in yt-dlp's date form, counted back from today in UTC, for tests whose verdict
// depends on the real clock. floor drops the time of day, and the zero padding gives forms such as
// 2024.01.02.
std::string days_ago_version(int days) {
    const std::chrono::year_month_day date{
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) -
        std::chrono::days{days}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d.%02u.%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

class ToolsRoute : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    TaskRegistry tasks;
    DownloadRegistry downloads{tmp / "harvelo-downloads"};
    std::unique_ptr<testing::TestService> service;

    void start(ToolPaths tools, const fs::path& search_dir, const fs::path& tool_cache = {}) {
        // The old service must be gone before the new one is built; the assignment alone would
        // build the new one first and leave both on the same registries for a while.
        service.reset();
        service = std::make_unique<testing::TestService>(
            tasks, downloads, tmp / "work", "harvelo://localhost", std::move(tools), tool_cache);
        // search_dir takes the place of PATH for finding runtimes, so those installed on the
        // machine do not get into the results. The call returns while the probes still run.
        service->probe_tools(search_dir.string());
    }
    json get_tools() {
        const auto reply = testing::request(service->port(), "GET", "/tools");
        EXPECT_EQ(reply.status, 200u);
        return json::parse(reply.body);
    }
    json checked_tools() {
        // Up to 1200 tries with 50 ms between them allow about a minute before the failure is
        // recorded.
        for (int i = 0; i < 1200; ++i) {
            if (auto tools = get_tools(); tools["checked"] == true) return tools;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the probes did not end";
        return {};
    }
};

TEST_F(ToolsRoute, ReportsStandInToolsWithTheirVerdicts) {
    const auto ffmpeg = stand_in(tmp / "tools/ffmpeg", ffmpeg_stand_in_body());
    const auto ytdlp = stand_in(tmp / "tools/yt-dlp", printing("2023.03.04"));
    // Deno is too old by its own version, and the Node below is recent enough but not usable with
    // a yt-dlp of 2023, so both end as "old" with different advice.
    stand_in(tmp / "bin/deno", printing("deno 1.46.3 (stable, release, x86_64-unknown-linux-gnu)"));
    stand_in(tmp / "bin/node", printing("v22.3.0"));
    testing::write_file(tmp / "bin/qjs");  // not executable: not a runtime
    start({ytdlp, ffmpeg}, tmp / "bin");

    const auto tools = checked_tools();
    EXPECT_EQ(tools["updating"], false);
    EXPECT_EQ(tools["ffmpeg"]["path"], ffmpeg.string());
    EXPECT_EQ(tools["ffmpeg"]["version"], "ffmpeg version 9.9-test Copyright");
    EXPECT_EQ(tools["ffmpeg"]["encoders"], json({{"aac", true},
                                                 {"flac", true},
                                                 {"libmp3lame", false},
                                                 {"libvorbis", true},
                                                 {"pcm_s16le", true}}));
    // The ffmpeg ran and gave its version; one absent encoder is enough for this verdict, and the
    // advice names it.
    EXPECT_EQ(tools["ffmpeg"]["verdict"], "missing");
    EXPECT_EQ(tools["ffmpeg"]["advice"],
              "This ffmpeg lacks the encoders libmp3lame that some output formats need; install "
              "a complete ffmpeg (on Debian: sudo apt install ffmpeg).");
    EXPECT_EQ(tools["ytdlp"]["version"], "2023.03.04");
    EXPECT_EQ(tools["ytdlp"]["releaseDate"], "2023-03-04");
    EXPECT_EQ(tools["ytdlp"]["verdict"], "old");
    // Both sides are compared as parsed JSON, so spacing does not matter but the order of the
    // runtimes does: Deno before Node. The qjs file does not appear.
    EXPECT_EQ(tools["runtimes"], json::parse(R"([
                {"name":"deno","path":")" + (tmp / "bin/deno").string() +
                                             R"(","version":"1.46.3","installed":false,
                 "verdict":"old","advice":"yt-dlp needs Deno 2.0 or later; press \"Install Deno\"."},
                {"name":"node","path":")" + (tmp / "bin/node").string() +
                                             R"(","version":"22.3.0","installed":false,
                 "verdict":"old","advice":"This yt-dlp cannot be told to use Node; press \"Update yt-dlp\", or press \"Install Deno\"."}])"));
    EXPECT_EQ(tools["javascript"],
              json({{"verdict", "missing"},
                    {"advice",
                     "yt-dlp needs a JavaScript runtime for full YouTube support; press \"Install "
                     "Deno\"."},
                    {"uses", nullptr}}));
}

TEST_F(ToolsRoute, CurrentYtDlpWithoutAnyRuntime) {
    // A fixed date would pass the 90-day limit some day and turn the verdict to "old"; ten days
    // back stays within it.
    const auto ytdlp = stand_in(tmp / "tools/yt-dlp", printing(days_ago_version(10)));
    fs::create_directory(tmp / "bin");
    // Uses the machine's own ffmpeg, which must be installed at this path with the encoders the
    // service asks for, or the "ok" below fails.
    start({ytdlp, "/usr/bin/ffmpeg"}, tmp / "bin");

    const auto tools = checked_tools();
    EXPECT_EQ(tools["ffmpeg"]["verdict"], "ok");
    EXPECT_EQ(tools["ffmpeg"]["advice"], nullptr);
    EXPECT_EQ(tools["ytdlp"]["verdict"], "ok");
    EXPECT_EQ(tools["ytdlp"]["ageDays"], 10);
    EXPECT_EQ(tools["runtimes"], json::array());
    EXPECT_EQ(tools["javascript"]["verdict"], "missing");
    EXPECT_EQ(tools["javascript"]["advice"],
              "yt-dlp needs a JavaScript runtime for full YouTube support; press \"Install "
              "Deno\".");
}

// The Deno installed through the program comes before one on PATH, and a current yt-dlp is
// told to use Node when it is the only usable runtime.
TEST_F(ToolsRoute, TheInstalledDenoFirstAndWhatYtdlpUses) {
    const auto ytdlp = stand_in(tmp / "tools/yt-dlp", printing(days_ago_version(10)));
    stand_in(tmp / "bin/deno", printing("deno 2.0.0 (stable, release, x86_64-unknown-linux-gnu)"));
    stand_in(tmp / "bin/node", printing("v22.3.0"));
    const auto installed =
        stand_in(tmp / "data/harvelo/tools/deno",
                 printing("deno 2.1.4 (stable, release, x86_64-unknown-linux-gnu)"));
    // Must be set before start, so that the probes look for the installed Deno under tmp. It holds
    // for the whole process and therefore stays set through the second start and is removed after
    // it.
    setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    start({ytdlp, "/usr/bin/ffmpeg"}, tmp / "bin");
    auto tools = checked_tools();
    EXPECT_EQ(tools["runtimes"][0]["path"], installed.string());
    EXPECT_EQ(tools["runtimes"][0]["version"], "2.1.4");
    EXPECT_EQ(tools["runtimes"][0]["installed"], true);
    EXPECT_EQ(tools["runtimes"][1]["name"], "node");
    EXPECT_EQ(tools["runtimes"][1]["verdict"], "ok");
    // Two entries from three scripts: the Deno 2.0.0 in the search folder is usable but gets no
    // entry of its own beside the installed one.
    EXPECT_EQ(tools["runtimes"].size(), 2u);
    EXPECT_EQ(tools["javascript"]["uses"], json({{"name", "deno"}, {"path", installed.string()}}));

    // With both Denos gone just Node is left. A new service is started because the running one has
    // already made its checks.
    fs::remove(installed);
    fs::remove(tmp / "bin/deno");
    start({ytdlp, "/usr/bin/ffmpeg"}, tmp / "bin");
    tools = checked_tools();
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(tools["javascript"]["verdict"], "ok");
    EXPECT_EQ(tools["javascript"]["uses"],
              json({{"name", "node"}, {"path", (tmp / "bin/node").string()}}));
}

TEST_F(ToolsRoute, ToolsThatAreGoneOrFail) {
    // Writes to standard error alone and exits with 1, so there is no version to read. The ffmpeg
    // path below names no file at all; both cases must give a null version and the verdict
    // "missing".
    const auto failing = stand_in(tmp / "tools/yt-dlp", "echo 'Traceback' >&2; exit 1");
    start({failing, tmp / "tools/no-ffmpeg"}, tmp / "nowhere");

    const auto tools = checked_tools();
    EXPECT_EQ(tools["ffmpeg"]["verdict"], "missing");
    EXPECT_EQ(tools["ffmpeg"]["version"], nullptr);
    EXPECT_EQ(tools["ytdlp"]["verdict"], "missing");
    EXPECT_EQ(tools["ytdlp"]["version"], nullptr);
    EXPECT_EQ(tools["javascript"]["verdict"], "missing");
}

TEST_F(ToolsRoute, AnswersAtOnceWhileAProbeIsStillRunning) {
    // This yt-dlp answers only once the test lets it.
    const auto go = tmp / "go";
    // The script loops until the file go exists, so the test decides when the probe ends instead
    // of relying on a fixed delay.
    const auto slow =
        stand_in(tmp / "tools/yt-dlp", "while [ ! -e '" + go.string() +
                                           "' ]; do sleep 0.02; done; " + printing("2023.03.04"));
    start({slow, "/usr/bin/ffmpeg"}, tmp / "nowhere");
    json early;
    // early starts as null, and reading a key turns it into an object holding null, so the first
    // check is valid. The loop ends once ffmpeg has its findings, or after about 30 s.
    for (int i = 0; i < 1500 && !early["ffmpeg"].is_object(); ++i) {
        early = get_tools();
        std::this_thread::sleep_for(20ms);
    }
    // Findings appear tool by tool: ffmpeg is complete while yt-dlp is still null, and checked
    // stays false until the last probe has ended.
    EXPECT_EQ(early["checked"], false);
    EXPECT_EQ(early["ytdlp"], nullptr);
    EXPECT_EQ(early["ffmpeg"].value("verdict", ""), "ok");

    testing::write_file(go);
    EXPECT_EQ(checked_tools()["ytdlp"].value("version", ""), "2023.03.04");
}

// Stand-in tools that log each run, one line per run ("<tool> <first argument>"), and services
// started one after the other with the same cache file.
class ToolChecksCache : public ToolsRoute {
  protected:
    fs::path log = tmp / "runs.log";
    fs::path cache = tmp / "cache/harvelo/tool-checks.json";
    fs::path ffmpeg = tmp / "tools/ffmpeg";
    fs::path ytdlp = tmp / "tools/yt-dlp";

    // Three tools are in place before each test: ffmpeg and yt-dlp by path, and Node in the folder
    // that start_and_check searches.
    void SetUp() override {
        write_tool(ffmpeg, ffmpeg_stand_in_body());
        write_tool(ytdlp, printing("2023.03.04"));
        write_tool(tmp / "bin/node", printing("v22.3.0"));
    }
    void write_tool(const fs::path& path, const std::string& body) {
        // The log line comes before the body, so a tool that exits with an error is logged too.
        // The name is taken from the path it was started by, which tells a copy from its original.
        stand_in(path, "echo \"$(basename \"$0\") $1\" >> '" + log.string() + "'\n" + body);
    }
    // The runs logged since the last call.
    std::vector<std::string> runs() {
        // If nothing ran there is no log: the stream fails to open, the loop reads no line, and
        // remove of an absent file is no error, so the result is empty. Removing the log makes the
        // next call start afresh.
        std::ifstream in{log};
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        fs::remove(log);
        return lines;
    }
    json start_and_check(ToolPaths tools) {
        start(std::move(tools), tmp / "bin", cache);
        auto checked = checked_tools();
        // Ends the service before returning, so that the test can read or overwrite the cache file
        // with no service running, and the next start has only that file to go by.
        service.reset();
        return checked;
    }
    json start_and_check() { return start_and_check({ytdlp, ffmpeg}); }
};

using Runs = std::vector<std::string>;
// In byte order, as `sorted` gives them.
const Runs all_runs{"ffmpeg -hide_banner", "ffmpeg -version", "node --version", "yt-dlp --version"};

// Takes a copy and sorts that. Runs are compared sorted where several tools are checked, as the
// order in which their probes reach the log is not fixed.
Runs sorted(Runs runs) {
    std::ranges::sort(runs);
    return runs;
}

TEST_F(ToolChecksCache, AnUnchangedToolIsNotCheckedAgainAChangedOneIs) {
    const auto first = start_and_check();
    EXPECT_EQ(sorted(runs()), all_runs);
    // The cache file may be read and written by its owner alone, and its folder opened by the
    // owner alone.
    EXPECT_EQ(fs::status(cache).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(cache.parent_path()).permissions(), fs::perms::owner_all);

    // Nothing changed: nothing runs, and the findings are the same.
    EXPECT_EQ(start_and_check(), first);
    EXPECT_EQ(runs(), Runs{});

    // The cases build on each other and must keep their order: the yt-dlp written by the first one
    // stays in place, which is why the later ones expect 2024.01.02 as well.
    const struct {
        const char* what;
        std::function<void()> change;
        Runs checked;
        std::string ytdlp_version;
    } cases[] = {
        {"a new yt-dlp in the same place",
         [&] { write_tool(ytdlp, printing("2024.01.02")); },
         {"yt-dlp --version"},
         "2024.01.02"},
        {"the same ffmpeg, modified later",
         [&] {
             // The content stays the same and just the modification time moves by a second. That
             // is enough for ffmpeg to be checked again, with both its runs, while the other tools
             // still come from the cache.
             fs::last_write_time(ffmpeg, fs::last_write_time(ffmpeg) + std::chrono::seconds{1});
         },
         {"ffmpeg -version", "ffmpeg -hide_banner"},
         "2024.01.02"},
        {"a cache file that is not JSON",
         [&] { testing::write_file(cache, "{\"tools\": [{\"kind\""); }, all_runs, "2024.01.02"},
        {"a cache file of another shape",
         [&] { testing::write_file(cache, R"({"tools":{"kind":"yt-dlp"}})"); }, all_runs,
         "2024.01.02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const auto changed = start_and_check();
        // A replaced or touched tool costs its own runs alone. A cache that cannot be used,
        // whether cut off in the middle or valid JSON of the wrong shape, costs all four and must
        // not stop the service from starting.
        EXPECT_EQ(sorted(runs()), sorted(c.checked));
        EXPECT_EQ(changed["ytdlp"]["version"], c.ytdlp_version);
        EXPECT_EQ(changed["ffmpeg"], first["ffmpeg"]);
        // And the next start finds it all in the cache again.
        EXPECT_EQ(start_and_check(), changed);
        EXPECT_EQ(runs(), Runs{});
    }
}

TEST_F(ToolChecksCache, AToolAtAnotherPathOrThatFailedIsCheckedAgain) {
    start_and_check();
    // Throws away the runs of the first, full check, so that the next call shows just what the
    // copy caused.
    runs();
    // The same file under another name.
    fs::copy_file(ytdlp, tmp / "tools/yt-dlp-copy");
    fs::permissions(tmp / "tools/yt-dlp-copy", fs::perms{0755});
    start_and_check({tmp / "tools/yt-dlp-copy", ffmpeg});
    // The content is the same as that of the cached yt-dlp, yet the other path makes it a tool not
    // checked before. ffmpeg and Node were not touched and do not run.
    EXPECT_EQ(runs(), Runs{"yt-dlp-copy --version"});

    // A yt-dlp that fails is checked at every start.
    write_tool(ytdlp, "exit 1");
    // The first start would run the tool anyway because the file changed; the second shows that
    // the failure was not kept in the cache, so a tool that works again is noticed at the next
    // start.
    for (int start = 0; start < 2; ++start) {
        EXPECT_EQ(start_and_check()["ytdlp"]["version"], nullptr);
        EXPECT_EQ(runs(), Runs{"yt-dlp --version"});
    }
}

}  // namespace
}  // namespace harvelo
