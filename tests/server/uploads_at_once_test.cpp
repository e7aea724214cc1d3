// Uploads sent at once to a server of two threads, each connection served by one of them: every
// file part arrives whole and unmixed, whether its body has a length or comes in chunks.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "http/form.hpp"
#include "http/http_server.hpp"
#include "support/forms.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

// Stores the form's file part in a folder of its own and answers with the bytes stored.
class StoringRoute {
  public:
    explicit StoringRoute(fs::path base) : base_{std::move(base)} {}

    boost::asio::awaitable<http::Response> operator()(http::Request& request) {
        const auto folder = base_ / std::to_string(next_++);
        const std::optional<http::FileTarget> target{http::FileTarget{
            "file", folder / "upload", [folder]() -> std::expected<void, std::error_code> {
                std::error_code ec;
                fs::create_directories(folder, ec);
                if (ec) return std::unexpected(ec);
                return {};
            }}};
        // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
        const http::FieldNames no_text_fields;
        auto form = co_await http::read_form(request, no_text_fields, target);
        if (!form) co_return std::move(form.error());
        std::ifstream in{folder / "upload", std::ios::binary};
        const std::string stored{std::istreambuf_iterator<char>{in}, {}};
        co_return http::text_response(http::bhttp::status::ok, stored);
    }

  private:
    fs::path base_;
    std::atomic<int> next_{0};
};

// Bytes of no text, with near-misses of the form's delimiter among them, of a length that
// ends reads anywhere.
std::string upload_content(unsigned seed) {
    std::mt19937 random{seed};
    std::string content(300'000 + seed * 4099, '\0');
    for (auto& byte : content) byte = static_cast<char>(random());
    const std::string near_miss = std::string{"\r\n--"} + testing::form_boundary;
    for (std::size_t at = 1000; at + near_miss.size() < content.size(); at += 70'001) {
        // All of the delimiter but its last byte, and another byte there.
        content.replace(at, near_miss.size(), near_miss);
        content[at + near_miss.size() - 1] = '#';
    }
    return content;
}

// The same form sent with chunked transfer coding, in chunks of 10,000 bytes.
testing::HttpReply post_chunked(std::uint16_t port, const std::string& body) {
    std::string raw = "POST /store HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                      testing::token_field() +
                      "Content-Type: multipart/form-data; boundary=" + testing::form_boundary +
                      "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += 10'000) {
        const auto chunk = body.substr(at, 10'000);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        raw += size + chunk + "\r\n";
    }
    raw += "0\r\n\r\n";
    return testing::send_raw(port, raw);
}

TEST(MultipartUploads, UploadsAtOnceEachArriveWhole) {
    const testing::TempDir tmp;
    http::Router router;
    auto route = std::make_shared<StoringRoute>(tmp.path());
    router.add(http::bhttp::verb::post, "/store",
               [route](http::Request& request) { return (*route)(request); });
    http::HttpServer server{std::move(router), http::CorsPolicy{"harvelo://localhost"},
                            http::AccessPolicy{std::string{testing::test_token}}};
    const auto port = server.listen("127.0.0.1", 0);
    ASSERT_TRUE(port.has_value());
    std::thread runner{[&] { EXPECT_EQ(server.run(2), std::nullopt); }};

    constexpr unsigned uploads = 8;
    std::vector<testing::HttpReply> replies(uploads);
    {
        std::vector<std::jthread> clients;
        for (unsigned i = 0; i < uploads; ++i) {
            clients.emplace_back([&, i] {
                const std::vector<testing::FormPart> form{{"format", "mp3"},
                                                          {"file", upload_content(i), true}};
                replies[i] = i % 4 == 3 ? post_chunked(*port, testing::multipart_body(form))
                                        : testing::post_form(*port, "/store", form);
            });
        }
    }
    for (unsigned i = 0; i < uploads; ++i) {
        SCOPED_TRACE("upload " + std::to_string(i));
        EXPECT_EQ(replies[i].status, 200u);
        EXPECT_TRUE(replies[i].body == upload_content(i)) << replies[i].body.size() << " bytes";
    }
    server.stop();
    runner.join();
}

}  // namespace
}  // namespace harvelo
