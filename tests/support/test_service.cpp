#include "test_service.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "http_client.hpp"
#include "service/routes.hpp"
#include "tools/tool_probes.hpp"

namespace harvelo::testing {

TestService::TestService(TaskRegistry& tasks, DownloadRegistry& downloads,
                         std::filesystem::path work_base, std::string origin, ToolPaths tools)
    : context_{std::make_shared<const ServiceContext>(std::move(tools), tasks, downloads,
                                                      std::move(work_base))},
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
    start_tool_probes(server_.executor(), {context_, &context_->health}, context_->tools.current(),
                      std::move(search_path));
}

TestService::~TestService() {
    server_.stop();
    thread_.join();
}

}  // namespace harvelo::testing
