#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/http_server.hpp"
#include "state/service_context.hpp"
#include "sys/paths.hpp"
#include "temp_dir.hpp"

namespace harvelo::testing {

// The service's routes on a port the system picks, served on two threads until destruction;
// `tool_cache` is the file of its cache of tool checks (empty: none); `settings`, where its
// settings live (empty: in memory only); `history_database`, the file of its history of saved
// files (empty: none).
class TestService {
  public:
    TestService(TaskRegistry& tasks, DownloadRegistry& downloads, std::filesystem::path work_base,
                std::string origin = "harvelo://localhost",
                ToolPaths tools = {"/usr/bin/yt-dlp", "/usr/bin/ffmpeg"},
                std::filesystem::path tool_cache = {}, SettingsFiles settings = {},
                std::filesystem::path history_database = {});
    ~TestService();
    std::uint16_t port() const { return port_; }
    const ServiceContext& context() const { return *context_; }
    // Starts the probes of the tools, looking for JavaScript runtimes in `search_path`.
    void probe_tools(std::string search_path);

  private:
    SharedContext context_;
    http::HttpServer server_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// A test with the service's routes served in the test's own process, the registries behind them,
// and a fresh folder for the service's work folders and staged files.
class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service = std::make_unique<TestService>(tasks, downloads, service_tmp());
    }
    void TearDown() override { service.reset(); }
    std::uint16_t port() const { return service->port(); }
    // Where the service puts its work folders.
    std::filesystem::path service_tmp() const { return tmp / "work"; }

    TempDir tmp;
    TaskRegistry tasks;
    DownloadRegistry downloads{tmp / "harvelo-downloads"};
    std::unique_ptr<TestService> service;
};

// A ServiceTest whose service runs the fake yt-dlp of the fixtures. What the fake does and notes
// is chosen through its FAKE_YTDLP_* variables: `set_fake` sets one for the test, and each is
// unset after it.
class FakeYtDlpTest : public ServiceTest {
  protected:
    void SetUp() override { start_service(); }
    void TearDown() override;
    // Starts the service, again if it runs, with `ffmpeg` and where its settings live (`settings`;
    // empty: in memory only).
    void start_service(std::filesystem::path ffmpeg = "/usr/bin/ffmpeg",
                       SettingsFiles settings = {});
    void set_fake(const std::string& name, const std::string& value);

  private:
    std::vector<std::string> fake_variables_;
};

}  // namespace harvelo::testing
