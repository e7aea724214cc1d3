#include "test_service.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <latch>
#include <stdexcept>
#include <vector>

#include "http_client.hpp"
#include "lifecycle/blocking_work.hpp"
#include "service/routes.hpp"
#include "tools/tool_probes.hpp"

namespace harvelo::testing {
namespace {

// Waits until every thread of the blocking pool has finished what it was doing. A pool thread
// still holds work on the server's io_context for a moment after it has handed back its result,
// so the server's io_context may only go once the pool has let go of it. Each thread takes one of
// these tasks only after its previous one, and none of them ends before all have started.
void wait_for_blocking_pool() {
    std::latch all_started{static_cast<std::ptrdiff_t>(blocking_threads)};
    std::vector<std::future<void>> tasks;
    for (std::size_t i = 0; i < blocking_threads; ++i) {
        tasks.push_back(boost::asio::post(blocking_pool(), boost::asio::use_future([&all_started] {
                                              all_started.arrive_and_wait();
                                          })));
    }
    for (auto& task : tasks) task.wait();
}

}  // namespace

TestService::TestService(TaskRegistry& tasks, DownloadRegistry& downloads,
                         std::filesystem::path work_base, std::string origin, ToolPaths tools,
                         std::filesystem::path tool_cache, SettingsFiles settings,
                         std::filesystem::path history_database)
    : context_{std::make_shared<const ServiceContext>(
          std::move(tools), tasks, downloads, std::move(work_base), std::move(tool_cache),
          std::move(settings), std::move(history_database))},
      server_{build_router(context_), http::CorsPolicy{std::move(origin)},
              http::AccessPolicy{std::string{test_token}}} {
    auto port = server_.listen("127.0.0.1", 0);
    if (!port) throw std::runtime_error{"cannot listen: " + port.error()};
    port_ = *port;
    thread_ = std::thread{[this] {
        if (auto failure = server_.run(2)) ADD_FAILURE() << "server error: " << *failure;
    }};
}

void TestService::probe_tools(std::string search_path) {
    start_tool_probes(server_.executor(),
                      {{context_, &context_->health}, {context_, &context_->tool_checks}},
                      context_->tools.current(), std::move(search_path));
}

TestService::~TestService() {
    server_.stop();
    thread_.join();
    wait_for_blocking_pool();
}

void FakeYtDlpTest::TearDown() {
    ServiceTest::TearDown();
    for (const auto& name : fake_variables_) unsetenv(name.c_str());
}

void FakeYtDlpTest::start_service(std::filesystem::path ffmpeg, SettingsFiles settings) {
    service.reset();
    service = std::make_unique<TestService>(tasks, downloads, service_tmp(), "harvelo://localhost",
                                            ToolPaths{HARVELO_FAKE_YTDLP, std::move(ffmpeg)},
                                            std::filesystem::path{}, std::move(settings));
}

void FakeYtDlpTest::set_fake(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    fake_variables_.push_back(name);
}

}  // namespace harvelo::testing
