// Clients that do not play by the rules, over real sockets: framing that could hide a request,
// pages of other origins, slow and idle connections, forms and aborts made to cost memory, and
// more conversions at once than the machine has cores.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/forms.hpp"
#include "support/media.hpp"
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_service.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto app_origin = "harvelo://localhost";
const std::string multipart_type =
    std::string{"multipart/form-data; boundary="} + testing::form_boundary;

tcp::socket connect_to(asio::io_context& io, std::uint16_t port) {
    tcp::socket socket{io};
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    return socket;
}

// Everything the service answers to `raw` until it closes the connection (or 5 s pass).
std::string converse(std::uint16_t port, const std::string& raw) {
    asio::io_context io;
    auto socket = connect_to(io, port);
    const timeval limit{5, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    asio::write(socket, asio::buffer(raw));
    std::string answer;
    char chunk[4096];
    boost::system::error_code ec;
    while (!ec) answer.append(chunk, socket.read_some(asio::buffer(chunk), ec));
    return answer;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class HostileClients : public testing::ServiceTest {
  protected:
    // The Host field and the access token: what the page's own requests carry.
    std::string own_fields() const {
        return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n" + testing::token_field();
    }

    bool has_work_folder() const {
        std::error_code ec;
        for (fs::directory_iterator it{service_tmp(), ec}, end; !ec && it != end;
             it.increment(ec)) {
            if (it->path().filename().string().starts_with("harvelo-") &&
                it->path().filename() != "harvelo-downloads") {
                return true;
            }
        }
        return false;
    }
};

// Each request is followed on its connection by a GET /health that a server reading the body
// differently would take for a second request. A framing the service cannot be sure of is refused
// and the connection closed, so the hidden request is never served.
TEST_F(HostileClients, FramingThatCouldHideARequestIsRefusedAndTheConnectionClosed) {
    const std::string hidden =
        "GET /health HTTP/1.1\r\n" + own_fields() + "Connection: close\r\n\r\n";
    const std::string abort_head = "POST /abort/x HTTP/1.1\r\n" + own_fields();
    struct Case {
        const char* name;
        std::string raw;
        std::size_t answers_200;
        std::size_t answers_400;
    };
    const Case cases[] = {
        {"chunked (served)", abort_head + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden, 2,
         0},
        {"chunked in capitals (served)",
         abort_head + "Transfer-Encoding: Chunked\r\n\r\n0\r\n\r\n" + hidden, 2, 0},
        {"unknown coding", abort_head + "Transfer-Encoding: xchunked\r\n\r\n" + hidden, 0, 1},
        {"chunked then identity",
         abort_head + "Transfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n" + hidden, 0, 1},
        {"two coding fields",
         abort_head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
             hidden,
         0, 1},
        {"a good Host, then another",
         "GET /health HTTP/1.1\r\n" + own_fields() + "Host: evil.example\r\n\r\n" + hidden, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = converse(port(), c.raw);
        EXPECT_EQ(count_of(answer, "HTTP/1.1 200 OK"), c.answers_200) << answer;
        EXPECT_EQ(count_of(answer, "HTTP/1.1 400 Bad Request"), c.answers_400) << answer;
        if (c.answers_400 != 0) {
            EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
        }
    }
}

// A page of another site can send a form to the loopback address without asking first; the
// service refuses it before reading its body, and nothing happens.
TEST_F(HostileClients, PostsFromForeignOriginsStartNothing) {
    testing::write_file(tmp / "staged.wav", "RIFF");
    const auto staged = downloads.stage_file(tmp / "staged.wav", "staged.wav");
    ASSERT_TRUE(staged);
    const auto task = tasks.new_task();
    const std::string form = testing::multipart_body({{"file", "RIFF", true}, {"format", "mp3"}});
    const std::string save =
        nlohmann::json{{"downloadId", *staged}, {"path", (tmp / "saved.wav").string()}}.dump();
    for (const auto* origin : {"null", "http://127.0.0.1:5173", "harvelo://localhost.evil.example",
                               "HARVELO://localhost", ""}) {
        SCOPED_TRACE(origin);
        const testing::Fields from{{"Origin", origin}};
        const std::vector<testing::HttpReply> replies{
            testing::request(port(), "POST", "/convert",
                             {{"Origin", origin}, {"Content-Type", multipart_type}}, form),
            testing::request(port(), "POST", "/abort/" + task, from),
            testing::request(port(), "POST", "/save",
                             {{"Origin", origin}, {"Content-Type", "application/json"}}, save),
        };
        for (const auto& reply : replies) {
            EXPECT_EQ(reply.status, 403u);
            EXPECT_EQ(reply.body, R"({"detail":"Origin not allowed."})");
        }
    }
    EXPECT_FALSE(has_work_folder());
    EXPECT_FALSE(tasks.stop_token(task).stop_requested());
    EXPECT_TRUE(downloads.peek_download(*staged));
    EXPECT_FALSE(fs::exists(tmp / "saved.wav"));
    // The page's own origin, and a caller that names none, are served.
    EXPECT_EQ(testing::request(port(), "POST", "/abort/" + task, {{"Origin", app_origin}}).status,
              200u);
    EXPECT_EQ(testing::request(port(), "POST", "/abort/" + task).status, 200u);
}

// A kept field over the limit is refused by its own name; fields the route does not read cost
// nothing, whatever their size.
TEST_F(HostileClients, OnlyTheFieldsARouteReadsAreKept) {
    const std::string big(100 * 1024, 'x');
    const auto refused =
        testing::post_form(port(), "/convert", {{"format", big}, {"file", "RIFF", true}});
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.body, "The form field \"format\" is larger than 64 KiB");
    const auto read_past = testing::post_form(
        port(), "/youtube/convert", {{"junk", big}, {"url", "not a link"}, {"format", "mp3"}});
    EXPECT_EQ(read_past.body, R"({"detail":"Please provide a valid video link."})");
    // A hundred thousand parts are read through to the answer.
    std::vector<testing::FormPart> parts(100'000, testing::FormPart{"p", "1"});
    parts.push_back({"url", "not a link"});
    const auto begin = Clock::now();
    EXPECT_EQ(testing::post_form(port(), "/youtube/convert", parts).status, 400u);
    std::printf("a form of 100,000 parts answered in %.3f s\n",
                std::chrono::duration<double>(Clock::now() - begin).count());
}

// A client that trickles its body is cut off after about 30 s; others are served meanwhile.
TEST_F(HostileClients, ABodyTrickledInIsCutOff) {
    asio::io_context io;
    auto slow = connect_to(io, port());
    asio::write(slow, asio::buffer("POST /youtube/convert HTTP/1.1\r\n" + own_fields() +
                                   "Content-Type: " + multipart_type +
                                   "\r\nContent-Length: 100000\r\n\r\n"));
    const auto begin = Clock::now();
    bool closed = false;
    while (!closed && Clock::now() - begin < 50s) {
        boost::system::error_code ec;
        asio::write(slow, asio::buffer("x", 1), ec);
        char byte;
        const auto got = recv(slow.native_handle(), &byte, 1, MSG_DONTWAIT);
        closed = ec || got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        EXPECT_EQ(testing::request(port(), "GET", "/health").status, 200u);
        std::this_thread::sleep_for(1s);
    }
    const auto seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    EXPECT_TRUE(closed);
    EXPECT_GT(seconds, 25.0);  // a body under the rate still gets its whole first window
}

// The headless service, with figures from /proc.
class HostileClientsOfTheProcess : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    testing::ServiceProcess service = testing::start_service_process(tmp.path());

    void SetUp() override { ASSERT_NE(service.port, 0); }
};

TEST_F(HostileClientsOfTheProcess, AThousandIdleConnectionsLeaveTheServiceServing) {
    // The test holds a descriptor for each of its connections too.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    ASSERT_GE(limit.rlim_cur, 1100u);

    asio::io_context io;
    std::vector<tcp::socket> idle;
    for (int i = 0; i < 1000; ++i) idle.push_back(connect_to(io, service.port));
    EXPECT_EQ(testing::request(service.port, "GET", "/health").status, 200u);
    // The oldest are closed as the newest arrive; the closes may still be on their way.
    std::size_t closed = 0;
    for (int wait = 0; wait < 50 && closed < 1000 - 512; ++wait) {
        std::this_thread::sleep_for(100ms);
        closed = 0;
        for (auto& socket : idle) {
            char byte;
            closed += recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0 ? 1 : 0;
        }
    }
    std::printf("1,000 idle connections: %zu closed by the service, which holds %zu descriptors\n",
                closed, testing::open_descriptors(service.pid()));
    EXPECT_GE(closed, 1000u - 512u);
    EXPECT_LT(testing::open_descriptors(service.pid()), 600u);
}

TEST_F(HostileClientsOfTheProcess, UnknownFieldsAndMadeUpAbortsLeaveMemoryFlat) {
    const auto start = testing::resident_kib(service.pid());
    std::vector<testing::FormPart> fields(5000,
                                          testing::FormPart{"extra", std::string(65000, 'x')});
    fields.push_back({"url", "not a link"});
    const auto form = testing::post_form(service.port, "/youtube/convert", fields);
    EXPECT_EQ(form.status, 400u);
    const auto after_form = testing::resident_kib(service.pid());

    const std::string long_id(7000, 'a');
    for (int i = 0; i < 10'000; ++i) {
        ASSERT_EQ(testing::request(service.port, "POST", "/abort/" + long_id).status, 200u);
    }
    const auto after_aborts = testing::resident_kib(service.pid());
    std::printf(
        "resident memory: %ld KiB at start, %ld KiB after 5,000 unknown fields of 65 KB, "
        "%ld KiB after 10,000 aborts of 7,000-character ids\n",
        start, after_form, after_aborts);
    EXPECT_LT(after_form - start, 16 * 1024);
#ifndef __SANITIZE_ADDRESS__
    // The sanitizer holds freed memory back for a while: each connection's buffers count there.
    EXPECT_LT(after_aborts - after_form, 4 * 1024);
#endif
}

// The ffmpeg processes among the children of `pid` that convert (have an input), not those that
// only tell what ffmpeg is.
std::size_t converters_of(pid_t pid) {
    std::size_t count = 0;
    for (const pid_t child : testing::children_of(pid)) {
        std::ifstream cmdline{"/proc/" + std::to_string(child) + "/cmdline"};
        std::vector<std::string> args;
        for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
        const bool ffmpeg = !args.empty() && args.front().ends_with("ffmpeg");
        count += ffmpeg && std::ranges::find(args, "-i") != args.end() ? 1 : 0;
    }
    return count;
}

TEST_F(HostileClientsOfTheProcess, ConversionsPostedAtOnceTakeTurnsOnTheCores) {
    testing::make_tone(tmp / "tone.wav", 20);
    std::ifstream in{tmp / "tone.wav", std::ios::binary};
    const std::string tone{std::istreambuf_iterator<char>{in}, {}};
    std::vector<std::string> ids(8);
    {
        std::vector<std::jthread> posts;
        for (auto& id : ids) {
            posts.emplace_back([&] {
                const auto reply = testing::post_form(service.port, "/convert",
                                                      {{"file", tone, true}, {"format", "flac"}});
                id = nlohmann::json::parse(reply.body).value("taskId", "");
            });
        }
    }
    std::size_t most = 0;
    const auto all_ended = [&] {
        for (const auto& id : ids) {
            const auto task = nlohmann::json::parse(
                testing::request(service.port, "GET", "/progress/" + id).body);
            if (task["status"] == "running") return false;
        }
        return true;
    };
    const auto begin = Clock::now();
    while (!all_ended() && Clock::now() - begin < 120s) {
        for (int i = 0; i < 20; ++i) {
            most = std::max(most, converters_of(service.pid()));
            std::this_thread::sleep_for(5ms);
        }
    }
    for (const auto& id : ids) {
        const auto task =
            nlohmann::json::parse(testing::request(service.port, "GET", "/progress/" + id).body);
        EXPECT_EQ(task["status"], "done") << task.dump();
    }
    const auto cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("8 conversions posted at once: at most %zu ffmpeg at a time on %u cores\n", most,
                cores);
    EXPECT_LE(most, cores);
    EXPECT_GE(most, 1u);
}

}  // namespace
}  // namespace harvelo
