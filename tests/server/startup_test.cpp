// The headless binary's start-up: its lines on standard output and error, read through pipes.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>

#include "support/child.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"

namespace harvelo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto listening_prefix = "Harvelo local service listening on 127.0.0.1:";

TEST(Startup, ListensAfterEmptyingTheFolderOfFinishedFiles) {
    testing::TempDir tmp;
    fs::create_directories(tmp / "harvelo-downloads" / "old");
    testing::write_file(tmp / "harvelo-downloads" / "old" / "song.mp3");
    testing::Child service{{HARVELO_SERVICE_BINARY, "--port", "0"},
                           {"TMPDIR=" + tmp.path().string()}};
    const auto line = service.stdout_line(10s);
    ASSERT_TRUE(line);
    ASSERT_TRUE(line->starts_with(listening_prefix)) << *line;
    const auto port = static_cast<std::uint16_t>(
        std::stoi(line->substr(std::string_view{listening_prefix}.size())));
    EXPECT_FALSE(fs::exists(tmp / "harvelo-downloads"));
    EXPECT_EQ(testing::request(port, "GET", "/health").body, R"({"status":"ok"})");
}

TEST(Startup, TakenPortIsReportedAndTheServiceEndsLeavingTheFinishedFiles) {
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor holder{context, {boost::asio::ip::make_address("127.0.0.1"), 0}};
    const auto port = std::to_string(holder.local_endpoint().port());
    // The files belong to the instance that holds the port.
    testing::TempDir tmp;
    fs::create_directories(tmp / "harvelo-downloads" / "held");
    testing::write_file(tmp / "harvelo-downloads" / "held" / "song.mp3");
    testing::Child service{{HARVELO_SERVICE_BINARY, "--port", port},
                           {"TMPDIR=" + tmp.path().string()}};
    EXPECT_EQ(service.stderr_line(10s),
              "Failed to bind 127.0.0.1:" + port + ": Address already in use (os error 98)");
    EXPECT_EQ(service.wait(10s), 1);
    EXPECT_EQ(service.stdout_line(1s), std::nullopt);
    EXPECT_TRUE(fs::exists(tmp / "harvelo-downloads" / "held" / "song.mp3"));
}

}  // namespace
}  // namespace harvelo
