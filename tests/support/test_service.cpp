#include "test_service.hpp"

#include <stdexcept>

namespace harvelo::testing {
namespace {

SharedContext context_for(ToolPaths tools, TaskRegistry& tasks, DownloadRegistry& downloads) {
    return std::make_shared<const ServiceContext>(std::move(tools), tasks, downloads);
}

}  // namespace

TestService::TestService(TaskRegistry& tasks, DownloadRegistry& downloads, std::string origin,
                         ToolPaths tools)
    : server_{build_router(context_for(std::move(tools), tasks, downloads)),
              http::CorsPolicy{std::move(origin)}} {
    auto port = server_.listen("127.0.0.1", 0);
    if (!port) throw std::runtime_error{"cannot listen: " + port.error()};
    port_ = *port;
    thread_ = std::thread{[this] { server_.run(2); }};
}

TestService::~TestService() {
    server_.stop();
    thread_.join();
}

}  // namespace harvelo::testing
