// Whoever lacks the access token (another account on the machine, a web page in the user's
// browser) can make the service do nothing: every route but /health refuses them before it reads
// a body or starts anything.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/child.hpp"
#include "support/forms.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"
#include "support/test_service.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::anonymous_request;

// The whole body is compared, so a refusal says the same on each route and gives no hint whether
// the target exists.
constexpr auto refused = R"({"detail":"Not authorised."})";
// An account id that no user has: what another account on the machine can do.
constexpr auto stranger = "54321";

// A work folder is the trace a job leaves when it starts, so the tests look for one to tell
// whether a refused request set anything going.
class Strangers : public testing::ServiceTest {
  protected:
    // Any entry besides the folder of finished files counts as work; that one is passed over
    // because the tests stage files in it themselves. The error code keeps the iterator from
    // throwing: a folder that cannot be opened ends the loop at once and gives false.
    bool has_work_folder() const {
        std::error_code ec;
        for (fs::directory_iterator it{service_tmp(), ec}, end; !ec && it != end;
             it.increment(ec)) {
            if (it->path().filename() != "harvelo-downloads") return true;
        }
        return false;
    }
};

TEST_F(Strangers, EveryRouteButHealthRefusesARequestWithoutTheToken) {
    testing::write_file(tmp / "staged.wav", "RIFF");
    // The file and the task are real, so /download, /progress and /abort would have something to
    // act on if the check let a request through. With made-up ids a mere "not found" could hide
    // that.
    const auto staged = downloads.stage_file(tmp / "staged.wav", "staged.wav");
    ASSERT_TRUE(staged);
    const auto task = tasks.new_task();
    const std::string form = testing::multipart_body({{"file", "RIFF", true}, {"format", "mp3"}});
    const auto save = nlohmann::json{{"downloadId", *staged}, {"path", (tmp / "x.wav").string()}};
    // As long as the real token, so that a comparison of lengths alone would not be enough to
    // refuse it.
    const std::string wrong_token(testing::test_token.size(), 'x');
    // The list holds an unknown path too, /nothing: it gets 401 and not 404, so a stranger cannot
    // find out which routes exist.
    const struct {
        std::string method;
        std::string target;
        std::string body;
    } routes[] = {
        {"POST", "/convert", form},
        {"POST", "/save", save.dump()},
        {"GET", "/download/" + *staged, ""},
        {"GET", "/progress/" + task, ""},
        {"POST", "/abort/" + task, ""},
        {"GET", "/tasks", ""},
        {"GET", "/playlist?url=https%3A%2F%2Fwww.youtube.com%2Fplaylist%3Flist%3DPLfake3", ""},
        {"GET", "/youtube/info?url=https%3A%2F%2Fyoutu.be%2FAb3_dE-fG9h", ""},
        {"GET", "/youtube/formats?url=https%3A%2F%2Fyoutu.be%2FAb3_dE-fG9h", ""},
        {"POST", "/youtube/convert", form},
        {"POST", "/youtube/download-video", form},
        {"GET", "/tools", ""},
        {"POST", "/tools/yt-dlp/update", ""},
        {"POST", "/tools/deno/update", ""},
        {"GET", "/settings", ""},
        {"PUT", "/settings", R"({"proxy":"none"})"},
        {"GET", "/settings/browsers", ""},
        {"GET", "/history", ""},
        {"GET", "/history?source=x", ""},
        {"DELETE", "/history/1", ""},
        {"GET", "/nothing", ""},
    };
    // In order: no header, a wrong token of the right length, the right token with one character
    // more, the wrong scheme, no scheme, and the right header twice. The last is refused although
    // both copies are right: exactly one Authorization field is accepted.
    const std::vector<testing::Fields> strangers_fields{
        {},
        {{"Authorization", "Bearer " + wrong_token}},
        {{"Authorization", "Bearer " + std::string{testing::test_token} + "x"}},
        {{"Authorization", "Basic " + std::string{testing::test_token}}},
        {{"Authorization", std::string{testing::test_token}}},
        {{"Authorization", "Bearer " + std::string{testing::test_token}},
         {"Authorization", "Bearer " + std::string{testing::test_token}}},
    };
    // Each route meets each set of fields, 21 times 6 or 126 requests, so a route that skips the
    // check shows up whatever the header looks like.
    for (const auto& route : routes) {
        for (const auto& fields : strangers_fields) {
            SCOPED_TRACE(route.target + " with " + std::to_string(fields.size()) + " fields");
            auto with_type = fields;
            // /save gets its JSON type and the form routes get the boundary their body uses, so
            // that a refusal comes from the missing token and not from a body of the wrong kind.
            with_type.emplace_back("Content-Type", route.target == "/save"
                                                       ? "application/json"
                                                       : "multipart/form-data; boundary=" +
                                                             std::string{testing::form_boundary});
            const auto reply =
                anonymous_request(port(), route.method, route.target, with_type, route.body);
            EXPECT_EQ(reply.status, 401u);
            EXPECT_EQ(reply.body, refused);
            // HTTP asks for this header with each 401; it names the scheme the client should use.
            EXPECT_EQ(reply.field("www-authenticate"), "Bearer");
        }
    }
    // The replies alone do not prove that nothing happened, so the state is checked as well: no
    // job began, the task was not aborted, the staged file was not taken and /save wrote nothing.
    EXPECT_FALSE(has_work_folder());
    EXPECT_EQ(tasks.find_task(task)->status, TaskStatus::Running);
    EXPECT_FALSE(tasks.stop_token(task).stop_requested());
    EXPECT_TRUE(downloads.peek_download(*staged));
    EXPECT_FALSE(fs::exists(tmp / "x.wav"));
    // What stays open to anyone: the health route and the preflight, which carry nothing.
    EXPECT_EQ(anonymous_request(port(), "GET", "/health").status, 200u);
    EXPECT_EQ(anonymous_request(port(), "HEAD", "/health").status, 200u);
    // A browser sends the preflight without the Authorization header, to ask whether it may send
    // that header. If the preflight were refused, the app's own page could never send its token.
    EXPECT_EQ(anonymous_request(port(), "OPTIONS", "/save",
                                {{"Origin", "harvelo://localhost"},
                                 {"Access-Control-Request-Method", "POST"},
                                 {"Access-Control-Request-Headers", "authorization"}})
                  .status,
              200u);
}

TEST_F(Strangers, TheTokenMayTravelInTheQueryOfADownloadLinkOnly) {
    testing::write_file(tmp / "staged.wav", "RIFF");
    const auto staged = downloads.stage_file(tmp / "staged.wav", "staged.wav");
    ASSERT_TRUE(staged);
    const std::string token{testing::test_token};
    const auto download = "/download/" + *staged;
    // Fetching does not use the file up: the HEAD after this, and the last request of the test,
    // still find it.
    EXPECT_EQ(anonymous_request(port(), "GET", download + "?token=" + token).body, "RIFF");
    EXPECT_EQ(anonymous_request(port(), "HEAD", download + "?token=" + token).status, 200u);
    // The right token with a character in front, so finding the token somewhere inside the
    // parameter is not enough.
    EXPECT_EQ(anonymous_request(port(), "GET", download + "?token=x" + token).status, 401u);
    // Twice the right token is refused, the same rule as for two Authorization headers.
    EXPECT_EQ(
        anonymous_request(port(), "GET", download + "?token=" + token + "&token=" + token).status,
        401u);
    EXPECT_EQ(anonymous_request(port(), "GET", "/tools?token=" + token).status, 401u);
    // There is no task x, yet the answer is 401: the token is checked before the id is looked up.
    EXPECT_EQ(anonymous_request(port(), "POST", "/abort/x?token=" + token).status, 401u);
    // The scheme's name is not case-sensitive.
    EXPECT_EQ(
        anonymous_request(port(), "GET", download, {{"Authorization", "bearer " + token}}).status,
        200u);
}

// A stranger's body is never read: the refusal comes at once and the connection ends.
TEST_F(Strangers, ABodyWithoutTheTokenIsNotRead) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket{io};
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port()});
    // A raw socket is used so that the head can promise a body of 1,000,000,000 bytes while none
    // is sent. A service that waited for the body would not answer, and the read below would hang.
    const std::string head =
        "POST /convert HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
        "\r\nContent-Type: multipart/form-data; boundary=" + testing::form_boundary +
        "\r\nContent-Length: 1000000000\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(head));
    std::string answer;
    boost::system::error_code ec;
    // Reads until the service closes the connection, so eof is the good outcome here. A reset
    // would give another error code and could cost the client the answer.
    boost::asio::read(socket, boost::asio::dynamic_buffer(answer), ec);
    EXPECT_EQ(ec, boost::asio::error::eof);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 Unauthorized\r\n")) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    EXPECT_FALSE(has_work_folder());
}

bool is_root() { return geteuid() == 0; }

// What another account runs: `argv` under an account id that no user has.
std::vector<std::string> as_stranger(std::vector<std::string> argv) {
    // --clear-groups matters: without it the process would keep the extra groups of root and could
    // get at files through them. The "--" ends setpriv's own options, so those of the command that
    // follows are left to the command.
    std::vector<std::string> full{"/usr/bin/setpriv", std::string{"--reuid="} + stranger,
                                  std::string{"--regid="} + stranger, "--clear-groups", "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

// The headless service makes its own token when none is given, and writes it where only its
// user can read it; another account can neither read it nor use the service without it.
TEST(StrangerAccount, CannotReadTheTokenNorUseTheService) {
    if (!is_root()) GTEST_SKIP() << "needs root to act as another account";
    testing::TempDir tmp;
    // Mode 0701 lets the stranger pass through this folder without listing it. What stops it
    // further down is then the mode of the token's own folder and file, which is what the test is
    // about.
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::others_exec);
    testing::Child service{
        {HARVELO_SERVICE_BINARY, "--port", "0"},
        {"TMPDIR=" + tmp.path().string(), "XDG_RUNTIME_DIR=" + (tmp / "run").string(),
         "XDG_DATA_HOME=" + (tmp / "data").string(), "XDG_CACHE_HOME=" + (tmp / "cache").string(),
         "HARVELO_TOKEN="}};
    // The two lines come in a fixed order, the listening line first and then where the token is.
    const auto listening = service.stdout_line(10s).value_or("");
    const auto written = service.stdout_line(10s).value_or("");
    ASSERT_TRUE(listening.starts_with("Harvelo local service listening on 127.0.0.1:"));
    // The port stays a string here because it is also part of the token file's name, which keeps
    // services on different ports apart.
    const std::string port = listening.substr(listening.rfind(':') + 1);
    const fs::path file = tmp / "run" / "harvelo" / ("service-" + port + ".token");
    EXPECT_EQ(written, "Access token written to " + file.string());
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);
    std::string token;
    // Extraction stops at white space, so a line end after the token would not be counted among
    // the 64 characters.
    std::ifstream{file} >> token;
    EXPECT_EQ(token.size(), 64u);
    const auto numeric_port = static_cast<std::uint16_t>(std::stoi(port));
    // The token from the file has to work; otherwise the 401 further down could come from a
    // service that refuses everybody.
    EXPECT_EQ(
        testing::request(numeric_port, "GET", "/tools", {{"Authorization", "Bearer " + token}})
            .status,
        200u);

    // cat gets the exact path, so hiding the file's name would not help: the permissions have to
    // hold.
    testing::Child reader{as_stranger({"/usr/bin/cat", file.string()})};
    EXPECT_NE(reader.wait(10s), 0);
    EXPECT_EQ(reader.stdout_line(1s), std::nullopt);
    // A save it sends, as anyone could, to a file of the user's.
    const std::string post = R"(
import sys, urllib.request, urllib.error
request = urllib.request.Request(sys.argv[1], data=b'{"downloadId":"x","path":"/root/x"}',
                                 headers={"Content-Type": "application/json"})
try:
    print(urllib.request.urlopen(request).status)
except urllib.error.HTTPError as error:
    print(error.code)
)";
    // The script prints the status in either case, since urllib raises HTTPError for a 401 instead
    // of returning it. The address reaches it as sys.argv[1].
    testing::Child poster{
        as_stranger({"/usr/bin/python3", "-c", post, "http://127.0.0.1:" + port + "/save"})};
    EXPECT_EQ(poster.stdout_line(10s), "401");
    // The file goes with the service.
    kill(service.pid(), SIGTERM);
    // The service has to be gone before the file is looked for, as it removes the file on its way
    // out. Any exit code will do here.
    EXPECT_TRUE(service.wait(10s));
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace harvelo
