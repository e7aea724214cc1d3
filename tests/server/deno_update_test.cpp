// POST /tools/deno/update over a real socket, against a local server standing in for Deno's
// release address: the service installs the Deno of a release zip only when the zip was
// downloaded whole, matches its published sum and holds a deno that runs, and leaves nothing
// behind otherwise.
#include "tools/deno_update.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "state/ytdlp_options.hpp"
#include "support/child.hpp"
#include "support/forms.hpp"
#include "support/release_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_service.hpp"
#include "tools/release_fetch.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Reads through stream buffer iterators in binary mode, so zip bytes arrive unaltered. A file that
// cannot be opened gives an empty string, not an error.
std::string read_all(const fs::path& file) {
    std::ifstream in{file, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// A zip at `zip` holding each of `files` (name, contents) as a stored executable, made with
// python3's zipfile.
void make_zip(const fs::path& zip, const std::map<std::string, std::string>& files,
              const fs::path& scratch) {
    // After the archive's path the arguments alternate between entry name and source file, which
    // the script pairs up by slicing from index 2 in steps of two. The upper 16 bits of
    // external_attr carry the Unix mode, here a regular file with 0755.
    std::vector<std::string> argv{"/usr/bin/python3", "-c",
                                  "import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    for name, source in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                                  "        info = zipfile.ZipInfo(name)\n"
                                  "        info.external_attr = 0o100755 << 16\n"
                                  "        z.writestr(info, open(source, 'rb').read())\n",
                                  zip.string()};
    // Contents travel through scratch files, since some tests pack several megabytes, more than a
    // command-line argument can hold. Numbering restarts at 0 on each call, so source names are
    // reused; that works because Python has finished reading before this function returns.
    int n = 0;
    for (const auto& [name, contents] : files) {
        const auto source = scratch / ("zip-source-" + std::to_string(n++));
        testing::write_file(source, contents);
        argv.push_back(name);
        argv.push_back(source.string());
    }
    testing::Child python{argv};
    ASSERT_EQ(python.wait(30s), 0);
}

constexpr auto deno_script =
    "#!/bin/sh\n"
    "[ \"$1\" = --version ] || exit 2\n"
    "echo 'deno 2.1.4 (stable, release, x86_64-unknown-linux-gnu)'\n"
    "echo 'v8 13.0.245.12-rusty'\n"
    "echo 'typescript 5.6.2'\n";

// The fixture has to publish under the name the service will ask for on the machine running the
// tests, so the name comes from the same deno_asset. On x86_64 that is
// deno-x86_64-unknown-linux-gnu.zip.
std::string this_machines_asset() {
    utsname names{};
    EXPECT_EQ(::uname(&names), 0);
    return deno_asset(names.machine).value_or("unsupported");
}

TEST(DenoRelease, AssetsAndPublishedSums) {
    EXPECT_EQ(deno_asset("x86_64"), "deno-x86_64-unknown-linux-gnu.zip");
    EXPECT_EQ(deno_asset("aarch64"), "deno-aarch64-unknown-linux-gnu.zip");
    EXPECT_EQ(deno_asset("arm64"), "deno-aarch64-unknown-linux-gnu.zip");
    EXPECT_EQ(deno_asset("riscv64"), std::nullopt);

    const std::string a(64, 'a');
    // 16 mixed digits and 48 zeros make the 64 hex digits of a SHA-256 sum, with letters in them
    // so that the change to lower case shows.
    const std::string upper = "ABCDEF0123456789" + std::string(48, '0');
    const std::string lower = "abcdef0123456789" + std::string(48, '0');
    const auto asset = "deno-x86_64-unknown-linux-gnu.zip";
    // Three forms are accepted: the sum with two spaces and the name, the sum with " *" and the
    // name ending in CRLF, and a bare sum with no name. The result is in lower case whichever form
    // was read.
    EXPECT_EQ(published_deno_sha256(a + "  " + asset + "\n", asset), a);
    EXPECT_EQ(published_deno_sha256(upper + " *" + asset + "\r\n", asset), lower);
    EXPECT_EQ(published_deno_sha256(upper + "\n", asset), lower);
    // A well-formed sum is refused when its line names another asset, so a sum is never borrowed
    // from a different build. Below, 64 characters that are not hex digits and an empty text are
    // refused as well.
    EXPECT_EQ(published_deno_sha256(a + "  deno-aarch64-unknown-linux-gnu.zip\n", asset),
              std::nullopt);
    EXPECT_EQ(published_deno_sha256(std::string(64, 'g') + "\n", asset), std::nullopt);
    EXPECT_EQ(published_deno_sha256("", asset), std::nullopt);
}

// Runs a real service and a local release server inside one temporary folder. Member order
// matters: tmp comes first because the other paths are built from it, and asset comes before
// releases, whose constructor uses it. A test publishes a release, runs update() to its end, then
// inspects the task, the disk and GET /tools.
class DenoUpdate : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    TaskRegistry tasks;
    DownloadRegistry downloads{tmp / "harvelo-downloads"};
    std::unique_ptr<testing::TestService> service;
    fs::path installed = tmp / "data/harvelo/tools/deno";
    std::string asset = this_machines_asset();
    // The last two arguments are the paths of the archives to be broken off and to be trickled.
    // The tests that need this publish under the release names "cut" and "trickle", which have to
    // match these paths.
    testing::ReleaseServer releases{tmp / "release", "HARVELO_DENO_RELEASE_URL", "/cut/" + asset,
                                    "/trickle/" + asset};

    void SetUp() override {
        // Set before the service is made, and in step with installed: the service is expected to
        // add harvelo/tools/deno below this folder. It also keeps the tests away from the data
        // folder of whoever runs them.
        setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        service = std::make_unique<testing::TestService>(
            tasks, downloads, tmp / "work", "harvelo://localhost",
            ToolPaths{HARVELO_FAKE_YTDLP, "/usr/bin/ffmpeg"}, tmp / "cache/tool-checks.json");
    }
    void TearDown() override {
        // The service goes first, while the variable it ran with is still set and the registries
        // it was built with still exist.
        service.reset();
        unsetenv("XDG_DATA_HOME");
    }

    // A zip of `files`, and its sum line as the release publishes it.
    std::pair<std::string, std::string> zip_of(const std::map<std::string, std::string>& files) {
        // The same path serves every call, so the bytes and the sum line are returned instead of
        // the path. That lets a test build several archives before it publishes any of them.
        const auto zip = tmp / "made.zip";
        fs::remove(zip);
        make_zip(zip, files, tmp.path());
        return {read_all(zip), *sha256_of_file(zip) + "  " + asset + "\n"};
    }
    void publish(const std::string& release, const std::map<std::string, std::string>& files) {
        releases.publish(release, files);
    }
    void publish_zip(const std::string& release, const std::map<std::string, std::string>& files) {
        const auto [zip, sum] = zip_of(files);
        publish(release, {{asset, zip}, {asset + ".sha256sum", sum}});
    }

    // Starting an update is expected to answer 200 even when the update is bound to fail; the
    // failure then shows in the finished task, which this waits for and returns.
    json update() {
        const auto reply = testing::request(service->port(), "POST", "/tools/deno/update");
        EXPECT_EQ(reply.status, 200u) << reply.body;
        const auto id = json::parse(reply.body).value("taskId", "");
        return testing::wait_for_task(service->port(), id).task;
    }
    json tools() { return json::parse(testing::request(service->port(), "GET", "/tools").body); }
    // Meant for tests in which no Deno was installed beforehand, since it expects the installed
    // file to be absent and the list of runtimes to be empty.
    void expect_nothing_changed() {
        EXPECT_FALSE(fs::exists(installed));
        // The tools folder may be absent or empty, but a partial file beside the final name counts
        // as a change.
        if (fs::exists(installed.parent_path())) {
            EXPECT_TRUE(fs::is_empty(installed.parent_path()));
        }
        // With the error code, a work folder that was never created ends the loop at once instead
        // of throwing, and counts as nothing left behind.
        std::error_code ec;
        for (fs::directory_iterator it{tmp / "work", ec}, end; !ec && it != end; it.increment(ec)) {
            EXPECT_FALSE(it->path().filename().string().starts_with("harvelo-"))
                << it->path() << " was left behind";
        }
        const auto now = tools();
        EXPECT_EQ(now["denoUpdating"], false);
        EXPECT_EQ(now["runtimes"], json::array());
    }
};

TEST_F(DenoUpdate, InstallsTheCheckedDenoAndTellsYtdlpToUseIt) {
    publish_zip("good", {{"deno", deno_script}});
    const auto task = update();
    EXPECT_EQ(task["status"], "done") << task.dump();
    EXPECT_EQ(task["fileName"], nullptr);

    EXPECT_EQ(read_all(installed), deno_script);
    // Compares the whole mode, so extra bits fail as surely as missing ones.
    EXPECT_EQ(fs::status(installed).permissions(), fs::perms{0755});
    const auto now = tools();
    EXPECT_EQ(now["denoUpdating"], false);
    EXPECT_EQ(now["runtimes"], json::parse(R"([{"name":"deno","path":")" + installed.string() +
                                           R"(","version":"2.1.4","installed":true,
                                              "verdict":"ok","advice":null}])"));
    // A yt-dlp that takes --js-runtimes is told to use it from the next run on.
    service->context().health.set_ytdlp({HARVELO_FAKE_YTDLP, "2025.11.12"});
    // The reported choice and the yt-dlp arguments must name the same file, the latter as the
    // runtime's name and path joined by a colon.
    EXPECT_EQ(tools()["javascript"]["uses"],
              json({{"name", "deno"}, {"path", installed.string()}}));
    EXPECT_EQ(ytdlp_options(service->context()).arguments,
              (std::vector<std::string>{"--js-runtimes", "deno:" + installed.string()}));

    // A second install replaces the first.
    publish_zip("newer", {{"deno", std::string{deno_script} + "# newer\n"}});
    EXPECT_EQ(update()["status"], "done");
    // The added comment line leaves the reported version at 2.1.4, so the file's contents are what
    // prove the replacement.
    EXPECT_EQ(read_all(installed), std::string{deno_script} + "# newer\n");
}

TEST_F(DenoUpdate, AFailedUpdateChangesNothingAndSaysWhy) {
    const auto [good_zip, good_sum] = zip_of({{"deno", deno_script}});
    const auto [no_deno_zip, no_deno_sum] = zip_of({{"denort", deno_script}});
    const auto [broken_zip, broken_sum] = zip_of({{"deno", "#!/bin/sh\nexit 1\n"}});
    // Each row spoils one step and expects that step's message. bad-sum and not-listed both carry
    // 64 zeros, but the second lists them for deno.zip, so no sum is found to compare. no-deno
    // holds an entry called denort, which shows that a name merely starting with deno is not
    // enough. does-not-run has a matching sum and the right entry, so it gets as far as being
    // started, and exits with 1.
    const struct {
        std::string release;
        std::map<std::string, std::string> files;
        std::string error;
    } cases[] = {
        {"bad-sum",
         {{asset, good_zip}, {asset + ".sha256sum", std::string(64, '0') + "  " + asset + "\n"}},
         "The downloaded Deno does not match its published SHA-256 sum; nothing was changed."},
        {"not-listed",
         {{asset, good_zip}, {asset + ".sha256sum", std::string(64, '0') + "  deno.zip\n"}},
         "The release lists no SHA-256 sum for " + asset + "; nothing was changed."},
        {"missing",
         {{asset + ".sha256sum", good_sum}},
         "The Deno download failed: the server answered 404; nothing was changed."},
        {"no-sum",
         {{asset, good_zip}},
         "Could not download Deno's SHA-256 sum: the server answered 404; nothing was changed."},
        {"no-deno",
         {{asset, no_deno_zip}, {asset + ".sha256sum", no_deno_sum}},
         "The downloaded Deno could not be unpacked: the archive holds no deno; nothing was "
         "changed."},
        {"does-not-run",
         {{asset, broken_zip}, {asset + ".sha256sum", broken_sum}},
         "The downloaded Deno did not run; nothing was changed."},
    };
    for (const auto& c : cases) {
        publish(c.release, c.files);
        const auto task = update();
        EXPECT_EQ(task["status"], "error") << c.release;
        EXPECT_EQ(task["error"], c.error) << c.release;
        expect_nothing_changed();
    }
}

// A zip of under a megabyte whose deno would unpack to 600 MiB of zeros, with its true sum: the
// unpacking stops at 512 MiB.
TEST_F(DenoUpdate, AZipBombIsNotUnpackedPastTheCap) {
    // Python writes the entry as 600 blocks of 1 MiB, so the 600 MiB never sit in memory at once.
    const auto zip = tmp / "bomb.zip";
    testing::Child python{{"/usr/bin/python3", "-c",
                           "import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                           "    with z.open('deno', 'w') as deno:\n"
                           "        for _ in range(600):\n"
                           "            deno.write(bytes(1 << 20))\n",
                           zip.string()}};
    ASSERT_EQ(python.wait(60s), 0);
    // Makes sure the archive itself is small, so the size that stops the update can only be the
    // unpacked one.
    ASSERT_LT(fs::file_size(zip), 1u << 20);
    // The sum is published bare, without a file name. It has to be the true one, or the update
    // would end at the sum check and never reach the unpacking.
    publish("bomb", {{asset, read_all(zip)}, {asset + ".sha256sum", *sha256_of_file(zip)}});
    const auto task = update();
    EXPECT_EQ(task["status"], "error");
    EXPECT_EQ(task["error"],
              "The downloaded Deno could not be unpacked: its deno is larger than 512 MiB; nothing "
              "was changed.");
    expect_nothing_changed();
}

TEST_F(DenoUpdate, AServerGoneMidDownloadChangesNothing) {
    // Entries are stored uncompressed, so the 1 MiB of padding keeps the archive above 1 MiB and
    // leaves plenty still to send when the connection breaks.
    publish_zip("cut", {{"deno", std::string{deno_script} + std::string(1 << 20, '#')}});
    const auto task = update();
    EXPECT_EQ(task["status"], "error");
    const auto error = task["error"].get<std::string>();
    // The middle of the message is left open, and just its fixed start and end are checked.
    EXPECT_TRUE(error.starts_with("The Deno download failed: ")) << error;
    EXPECT_TRUE(error.ends_with("; nothing was changed.")) << error;
    expect_nothing_changed();
}

// A server that sends two bytes a second ends the download at whichever limit comes first, and
// the message says which; the tests make the limits a second long.
TEST_F(DenoUpdate, ASlowServerEndsTheDownloadWithItsReason) {
    publish_zip("trickle", {{"deno", deno_script}});
    const struct {
        const char* variable;
        std::string error;
    } cases[] = {
        {"HARVELO_DOWNLOAD_SLOW_SECONDS",
         "The Deno download failed: the download was too slow (less than 1 KiB/s for 1 second); "
         "nothing was changed."},
        {"HARVELO_DOWNLOAD_MAX_SECONDS",
         "The Deno download failed: the download took longer than 1 second; nothing was changed."},
    };
    // One limit is shortened per pass and put back before the next, so each message has to come
    // from its own limit. At two bytes a second even this archive of a few hundred bytes needs
    // over a minute, far beyond either limit. The variables change after the service has started,
    // so an update must pick them up when it runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        setenv(c.variable, "1", 1);
        const auto task = update();
        unsetenv(c.variable);
        EXPECT_EQ(task["status"], "error");
        EXPECT_EQ(task["error"], c.error);
        expect_nothing_changed();
    }
}

TEST_F(DenoUpdate, OneUpdateAtATimeAndAnAbortChangesNothing) {
    // About 4 MiB, stored, served in pieces of 64 KiB every 20 ms: more than a second.
    publish_zip("slow", {{"deno", std::string{deno_script} + std::string(4 << 20, '#')}});
    // Posted directly, because update() would wait for the task to end and the second request has
    // to arrive while the first is still running. 4 MiB in pieces of 64 KiB is 64 pieces, or about
    // 1.3 seconds at 20 ms each.
    const auto first = testing::request(service->port(), "POST", "/tools/deno/update");
    ASSERT_EQ(first.status, 200u);
    const auto id = json::parse(first.body).value("taskId", "");
    const auto second = testing::request(service->port(), "POST", "/tools/deno/update");
    EXPECT_EQ(second.status, 409u);
    EXPECT_EQ(json::parse(second.body)["detail"], "Deno is already being updated.");
    EXPECT_EQ(tools()["denoUpdating"], true);
    // The Deno update has a flag of its own and must not raise the other one.
    EXPECT_EQ(tools()["updating"], false);

    // Waiting for the download to begin makes the abort land in the middle of the transfer, not
    // before it. A cancelled task carries no error text, unlike a failed one.
    testing::wait_until_downloading(service->port(), id);
    testing::request(service->port(), "POST", "/abort/" + id);
    const auto task = testing::wait_for_task(service->port(), id).task;
    EXPECT_EQ(task["status"], "cancelled");
    EXPECT_TRUE(task["error"].is_null());
    expect_nothing_changed();
}

}  // namespace
}  // namespace harvelo
