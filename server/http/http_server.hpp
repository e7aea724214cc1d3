#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "http/frame.hpp"
#include "http/router.hpp"

namespace harvelo::http {

// An HTTP/1.1 server on one io_context per thread that `run` is given: every connection, handler
// and background job is a coroutine on one of them. Connections go to the contexts in turn, and
// a connection's handlers and the jobs they start stay on its context.
class HttpServer {
  public:
    HttpServer(Router router, CorsPolicy cors, AccessPolicy access);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds a listener (address reuse on, backlog 128). Port 0 lets the system pick one. Gives
    // the bound port, or the system's error text.
    [[nodiscard]] std::expected<std::uint16_t, std::string> listen(const std::string& address,
                                                                   std::uint16_t port);
    // Serves on `threads` threads, the calling one among them, until `stop`. Gives the error
    // text if serving ended with an error.
    [[nodiscard]] std::optional<std::string> run(unsigned threads);
    // Ends `run`; safe from any thread.
    void stop();
    // The executor of the first io_context, for background work that is no connection's.
    boost::asio::any_io_executor executor();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace harvelo::http
