/*
 * Checks how the service answers at the level of HTTP itself: routing, HEAD, cross-origin fields,
 * the Host check, malformed input and request bodies that no route reads. Each test gets its own
 * service from the fixture and reaches it through its port. Ordinary requests go through
 * `request`; `send_raw` takes the bytes as written, for broken syntax, chunked framing and two
 * requests on one connection. Such raw text has to bring its own Host and token fields, which the
 * `host` strings hold.
 */
#include <gtest/gtest.h>

#include "support/http_client.hpp"
#include "support/test_service.hpp"

namespace harvelo {
namespace {

using testing::Fields;
using testing::request;
using testing::send_raw;

constexpr auto app_origin = "harvelo://localhost";
// Compared as one whole string, so the order and case of the names count. It is expected with and
// without an Origin, because a cache must not hand the answer for one origin to another.
constexpr auto vary = "origin, access-control-request-method, access-control-request-headers";

class HttpFrame : public ::testing::Test {
  protected:
    // The registries stand before `service`, which is constructed from them: members are
    // initialised in order of declaration and destroyed in reverse, so both outlive the service.
    TaskRegistry tasks;
    DownloadRegistry downloads{"/tmp/harvelo-unused-downloads"};
    testing::TestService service{tasks, downloads, "/tmp/harvelo-unused-work"};
    std::uint16_t port() const { return service.port(); }
};

TEST_F(HttpFrame, HealthAnswersItsFixedBody) {
    const auto reply = request(port(), "GET", "/health");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"status":"ok"})");
    EXPECT_EQ(reply.field("content-type"), "text/plain; charset=utf-8");
    // The length of the body above, counted in bytes; the HEAD test expects the same number.
    EXPECT_EQ(reply.field("content-length"), "15");
    EXPECT_EQ(reply.field("vary"), vary);
    EXPECT_EQ(reply.field("access-control-expose-headers"), "*");
}

TEST_F(HttpFrame, RouteTableAnswers) {
    struct Case {
        const char* method;
        const char* target;
        unsigned status;
        const char* allow;
    };
    // Paths match whole: a trailing slash, an empty id or an extra segment gives 404, while a
    // query string is ignored. A known path with the wrong method gives 405 and names the methods
    // it takes, with HEAD beside GET.
    const Case cases[] = {
        {"GET", "/nothing", 404, ""},
        {"GET", "/health/", 404, ""},
        {"GET", "/progress/", 404, ""},
        {"GET", "/progress/a/b", 404, ""},
        {"GET", "/health?x=1", 200, ""},
        {"POST", "/health", 405, "GET,HEAD"},
        {"DELETE", "/abort/some-id", 405, "POST"},
        {"GET", "/abort/some-id", 405, "POST"},
        {"PUT", "/progress/x", 405, "GET,HEAD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.method} + " " + c.target);
        const auto reply = request(port(), c.method, c.target);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.field("allow"), c.allow);
        // Refusals by the route table have no body, unlike those for a bad Host or malformed
        // input.
        if (c.status != 200) {
            EXPECT_EQ(reply.body, "");
        }
    }
}

TEST_F(HttpFrame, HeadAnswersLikeGetWithoutBody) {
    const auto reply = request(port(), "HEAD", "/health");
    EXPECT_EQ(reply.status, 200u);
    // HEAD announces the length that GET would send, though no body follows.
    EXPECT_EQ(reply.field("content-length"), "15");
    EXPECT_EQ(reply.body, "");
    // The connection stays usable: the next request on it is answered whole.
    const std::string host =
        "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n" + testing::token_field();
    // Both requests are written at once. Only the second asks to close, so the first leaves the
    // connection open for it.
    const auto second =
        send_raw(port(),
                 "HEAD /health HTTP/1.1\r\n" + host + "\r\n" + "GET /health HTTP/1.1\r\n" + host +
                     "Connection: close\r\n\r\n",
                 true);
    EXPECT_EQ(second.status, 200u);
}

TEST_F(HttpFrame, CrossOriginMatrix) {
    struct Case {
        const char* name;
        const char* method;
        const char* target;
        Fields fields;
        unsigned status;
        bool allow_origin;
        // Chooses which set of fields the reply must have: the allow fields of a preflight or the
        // expose field of an ordinary answer, not both.
        bool preflight;
    };
    const Fields page_preflight{{"Origin", app_origin},
                                {"Access-Control-Request-Method", "POST"},
                                {"Access-Control-Request-Headers", "content-type"}};
    const Fields foreign_preflight{{"Origin", "https://example.com"},
                                   {"Access-Control-Request-Method", "POST"}};
    // OPTIONS with Access-Control-Request-Method counts as a preflight, even without an Origin. A
    // foreign origin still gets its 200; what denies it is the missing allow-origin field, which
    // the browser enforces. The origin must match exactly, including case. The 404 and 405 rows
    // carry the field too, as the page could not read the status without it.
    const Case cases[] = {
        {"page preflight", "OPTIONS", "/save", page_preflight, 200, true, true},
        {"foreign preflight", "OPTIONS", "/save", foreign_preflight, 200, false, true},
        {"preflight without origin",
         "OPTIONS",
         "/health",
         {{"Access-Control-Request-Method", "GET"}},
         200,
         false,
         true},
        {"page request", "GET", "/health", {{"Origin", app_origin}}, 200, true, false},
        {"foreign request",
         "GET",
         "/health",
         {{"Origin", "https://example.com"}},
         200,
         false,
         false},
        {"no origin", "GET", "/health", {}, 200, false, false},
        {"origin differing in case",
         "GET",
         "/health",
         {{"Origin", "HARVELO://localhost"}},
         200,
         false,
         false},
        {"page request to unknown path",
         "GET",
         "/nothing",
         {{"Origin", app_origin}},
         404,
         true,
         false},
        {"OPTIONS without request method is no preflight",
         "OPTIONS",
         "/health",
         {{"Origin", app_origin}},
         405,
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = request(port(), c.method, c.target, c.fields);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.field("access-control-allow-origin"), c.allow_origin ? app_origin : "");
        EXPECT_EQ(reply.field("vary"), vary);
        EXPECT_FALSE(reply.has("access-control-allow-credentials"));
        if (c.preflight) {
            EXPECT_EQ(reply.body, "");
            EXPECT_EQ(reply.field("access-control-allow-methods"), "*");
            // The wildcard does not cover Authorization: it must be named for the token to pass.
            EXPECT_EQ(reply.field("access-control-allow-headers"), "authorization, *");
            // In seconds: a browser may reuse the preflight's answer for ten minutes.
            EXPECT_EQ(reply.field("access-control-max-age"), "600");
            EXPECT_FALSE(reply.has("access-control-expose-headers"));
        } else {
            EXPECT_EQ(reply.field("access-control-expose-headers"), "*");
            EXPECT_FALSE(reply.has("access-control-allow-methods"));
        }
    }
}

TEST_F(HttpFrame, ServesOnlyHostFieldsNamingTheService) {
    const std::string port_text = std::to_string(port());
    struct Case {
        std::string host;
        unsigned status;
    };
    const Case cases[] = {
        {"127.0.0.1:" + port_text, 200},
        {"localhost:" + port_text, 200},
        {"LocalHost:" + port_text, 200},
        {"evil.example:" + port_text, 403},
        {"127.0.0.1", 403},
        {"localhost", 403},
        {"127.0.0.1:1" + port_text, 403},
        {"127.0.0.2:" + port_text, 403},
        {"", 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const auto reply =
            request(port(), "GET", "/health", {{"Host", c.host}, {"Origin", app_origin}});
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(reply.body, R"({"detail":"Host not allowed."})");
            // The refusal keeps the allow-origin field, so that the app's page can read the
            // reason.
            EXPECT_EQ(reply.field("access-control-allow-origin"), app_origin);
        }
    }
    // A rebinding page's preflight is refused as well.
    const auto preflight = request(port(), "OPTIONS", "/save",
                                   {{"Host", "evil.example:" + port_text},
                                    {"Origin", "http://evil.example"},
                                    {"Access-Control-Request-Method", "POST"}});
    // The Host check comes before the preflight answer: in CrossOriginMatrix a foreign origin with
    // a good Host gets 200 for the same method and target.
    EXPECT_EQ(preflight.status, 403u);
    EXPECT_FALSE(preflight.has("access-control-allow-origin"));
}

TEST_F(HttpFrame, MalformedRequestsGetAPlainTextRefusal) {
    const std::string host =
        "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n" + testing::token_field();
    struct Case {
        const char* name;
        std::string raw;
        unsigned status;
    };
    // The first two rows need no Host or token, since they fail as soon as they are parsed. Too
    // large a header has its own status, 431. The last two rows are sound as HTTP and fail on
    // their target: `%ff%fe` decodes to bytes that are not valid UTF-8.
    const Case cases[] = {
        {"garbage", "NOT HTTP AT ALL\r\n\r\n", 400},
        {"bad version", "GET /health HTTP/9\r\n\r\n", 400},
        {"bad header line", "GET /health HTTP/1.1\r\n" + host + "no colon here\r\n\r\n", 400},
        {"bad content length", "POST /abort/x HTTP/1.1\r\n" + host + "Content-Length: x\r\n\r\n",
         400},
        {"huge header",
         "GET /health HTTP/1.1\r\n" + host + "X: " + std::string(20000, 'a') + "\r\n\r\n", 431},
        {"asterisk target", "OPTIONS * HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 400},
        {"undecodable segment",
         "GET /progress/%ff%fe HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = send_raw(port(), c.raw);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.field("content-type"), "text/plain; charset=utf-8");
        // Only the presence of a message is checked, so its wording can change freely.
        EXPECT_FALSE(reply.body.empty());
    }
    // The service still answers afterwards.
    EXPECT_EQ(request(port(), "GET", "/health").status, 200u);
}

TEST_F(HttpFrame, BodiesOfRoutesThatIgnoreThemAreReadAndDiscarded) {
    // A large body on a route that reads none, then a second request on the same connection.
    const std::string host =
        "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n" + testing::token_field();
    // 3 MiB, or 3145728 bytes. Were they left unread on the connection, the service would take
    // them for the start of the next request.
    const std::string body(3 * 1024 * 1024, 'x');
    const auto reply =
        send_raw(port(), "POST /abort/x HTTP/1.1\r\n" + host +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body +
                             "GET /nothing HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
    // This is the reply to the first request, as `/nothing` would give 404 and no body. No task
    // `x` was ever started here, and aborting it still succeeds.
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"aborted":true})");
    // Chunked bodies too.
    const auto chunked = send_raw(port(), "POST /abort/y HTTP/1.1\r\n" + host +
                                              "Transfer-Encoding: chunked\r\nConnection: close"
                                              "\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.status, 200u);
}

}  // namespace
}  // namespace harvelo
