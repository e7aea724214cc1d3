// A handler or a job that throws: the request is still answered, the task still ends.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "http/http_server.hpp"
#include "jobs/job.hpp"
#include "jobs/start_job.hpp"
#include "support/http_client.hpp"
#include "support/run_async.hpp"
#include "support/temp_dir.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;

asio::awaitable<http::Response> throwing_handler(http::Request&) {
    throw std::runtime_error{"handler failed"};
    co_return http::empty_response(http::bhttp::status::ok);
}

TEST(Failures, AHandlerThatThrowsIsAnswered) {
    http::Router router;
    router.add(http::bhttp::verb::get, "/throws", throwing_handler);
    http::HttpServer server{std::move(router), http::CorsPolicy{"harvelo://localhost"},
                            http::AccessPolicy{std::string{testing::test_token}}};
    const auto port = server.listen("127.0.0.1", 0);
    ASSERT_TRUE(port.has_value());
    std::optional<std::string> failure;
    std::thread runner{[&] { failure = server.run(1); }};
    const auto reply = testing::request(*port, "GET", "/throws");
    EXPECT_EQ(reply.status, 500u);
    EXPECT_EQ(reply.body, R"({"detail":"Internal server error."})");
    EXPECT_EQ(testing::request(*port, "GET", "/throws").status, 500u);  // the service goes on
    server.stop();
    runner.join();
    EXPECT_EQ(failure, std::nullopt);
}

asio::awaitable<void> throwing_job(Job job) {
    if (!job.create_folder()) co_return;
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    throw std::runtime_error{"job failed"};
}

asio::awaitable<bool> start_throwing_job(Job job) {
    co_await start_job(throwing_job(std::move(job)));
    co_return true;
}

// A job's surroundings: a folder, the registries and a service context over them, one task.
class JobFrame : public ::testing::Test {
  protected:
    const testing::TempDir tmp;
    TaskRegistry tasks;
    DownloadRegistry downloads{tmp / "downloads"};
    const SharedContext context = std::make_shared<const ServiceContext>(
        ToolPaths{"/usr/bin/yt-dlp", "/usr/bin/ffmpeg"}, tasks, downloads, tmp.path());
    const std::string id = tasks.new_task();
};

TEST_F(JobFrame, AJobThatThrowsEndsItsTaskAndRemovesItsFolder) {
    testing::run_async(
        start_throwing_job(Job{context, id, WorkFolder{tmp.path(), "job-"}, "The job failed."}));
    const auto task = tasks.find_task(id);
    EXPECT_EQ(task->status, TaskStatus::Error);
    EXPECT_EQ(task->error, "The job failed.");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// A stop asked while the job makes its file (here: before it stages it) ends the job cancelled,
// with nothing staged and no folder left.
TEST_F(JobFrame, AJobAskedToStopStagesNothing) {
    Job job{context, id, WorkFolder{tmp / "work", "job-"}, "The job failed."};
    ASSERT_TRUE(job.create_folder());
    const auto output = job.folder() / "made.wav";
    std::ofstream{output} << "RIFF";
    tasks.request_cancel(id);
    job.finish(output, "made.wav", "Failed to stage.", FileOrigin{});
    EXPECT_EQ(tasks.find_task(id)->status, TaskStatus::Cancelled);
    EXPECT_TRUE(std::filesystem::is_empty(tmp / "work"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "downloads") &&
                 !std::filesystem::is_empty(tmp / "downloads"));
}

}  // namespace
}  // namespace harvelo
