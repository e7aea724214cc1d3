// A handler or a job that throws: the request is still answered, the task still ends.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <stdexcept>
#include <thread>

#include "http/http_server.hpp"
#include "jobs.hpp"
#include "support/http_client.hpp"
#include "support/run_async.hpp"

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
    std::thread runner{[&] { server.run(1); }};
    const auto reply = testing::request(*port, "GET", "/throws");
    EXPECT_EQ(reply.status, 500u);
    EXPECT_EQ(reply.body, R"({"detail":"Internal server error."})");
    EXPECT_EQ(testing::request(*port, "GET", "/throws").status, 500u);  // the service goes on
    server.stop();
    runner.join();
}

asio::awaitable<void> throwing_job() {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    throw std::runtime_error{"job failed"};
}

asio::awaitable<bool> start_throwing_job(TaskRegistry& tasks, std::string id) {
    co_await spawn_job(throwing_job(), tasks, std::move(id), "The job failed.");
    co_return true;
}

TEST(Failures, AJobThatThrowsEndsItsTask) {
    TaskRegistry tasks;
    const auto id = tasks.new_task();
    testing::run_async(start_throwing_job(tasks, id));
    const auto task = tasks.find_task(id);
    EXPECT_EQ(task->status, TaskStatus::Error);
    EXPECT_EQ(task->error, "The job failed.");
}

}  // namespace
}  // namespace harvelo
