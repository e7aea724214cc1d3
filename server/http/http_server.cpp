#include "http/http_server.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "http/connection_table.hpp"
#include "sys/system_error.hpp"

namespace harvelo::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto io_timeout = std::chrono::seconds{60};
// A body must bring at least this much in each window of this length, or the connection ends: a
// client trickling a byte now and then would hold its connection for ever.
constexpr std::size_t min_body_bytes_per_window = 30 * 1024;
constexpr auto body_window = std::chrono::seconds{30};
// The most connections served at once; the one idle longest makes room for a new one.
constexpr std::size_t max_connections = 512;
constexpr std::size_t read_buffer_size = 256 * 1024;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);
using BodyParser = bhttp::request_parser<bhttp::buffer_body>;

// The body of the request being served. A body of known length is read straight from the
// socket into the handler's buffer, with no copy in between; a chunked body goes through the
// parser, which takes the chunks' framing off.
class ConnectionBody final : public RequestBody {
  public:
    ConnectionBody(beast::tcp_stream& stream, beast::flat_buffer& buffer, BodyParser& parser,
                   ConnectionTable::Entry& entry)
        : stream_{stream},
          buffer_{buffer},
          parser_{parser},
          entry_{entry},
          remaining_{parser.chunked() ? 0 : parser.content_length_remaining().value_or(0)} {
        const auto expect = parser_.get()[bhttp::field::expect];
        continue_pending_ = !done() && beast::iequals(expect, "100-continue");
    }

    [[nodiscard]] asio::awaitable<std::expected<std::size_t, error_code>> read_some(
        std::span<char> out) override {
        if (done() || out.empty()) co_return 0;
        if (continue_pending_) {
            continue_pending_ = false;
            static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_after(io_timeout);
            auto [ec, _] = co_await asio::async_write(stream_, asio::buffer(go_on), as_result);
            if (ec) co_return std::unexpected(ec);
        }
        while (true) {
            const auto got =
                parser_.chunked() ? co_await read_chunked(out) : co_await read_known(out);
            if (!got) co_return got;
            entry_.touch();
            count(*got);
            // A read of a chunked body may bring only the chunks' framing.
            if (*got > 0 || done()) co_return got;
        }
    }

    // Whether the body has been read to its end.
    bool done() const { return parser_.chunked() ? parser_.is_done() : remaining_ == 0; }
    // Whether the client still waits for "100 Continue" before it sends the body.
    bool continue_pending() const { return continue_pending_; }

  private:
    using Clock = std::chrono::steady_clock;

    // The next bytes of a body of known length: first what the header's read brought along,
    // then from the socket. What the socket holds already is taken at once, on the thread that
    // asks, without a round through the event loop: only an empty socket is waited for, so a
    // body that streams in fast keeps its reads on one thread.
    asio::awaitable<std::expected<std::size_t, error_code>> read_known(std::span<char> out) {
        const auto into = asio::buffer(out.data(), std::min<std::uint64_t>(out.size(), remaining_));
        std::size_t got = 0;
        error_code ec;
        if (buffer_.size() > 0) {
            got = asio::buffer_copy(into, buffer_.data());
            buffer_.consume(got);
        } else {
            got = stream_.socket().read_some(into, ec);
            if (ec == asio::error::would_block) {
                stream_.expires_after(read_time_limit());
                std::tie(ec, got) = co_await stream_.async_read_some(into, as_result);
            }
        }
        if (ec) co_return std::unexpected(ec);
        remaining_ -= got;
        co_return got;
    }

    // The next bytes of a chunked body, through the parser.
    asio::awaitable<std::expected<std::size_t, error_code>> read_chunked(std::span<char> out) {
        auto& body = parser_.get().body();
        body.data = out.data();
        body.size = out.size();
        stream_.expires_after(read_time_limit());
        auto [ec, _] = co_await bhttp::async_read_some(stream_, buffer_, parser_, as_result);
        if (ec == bhttp::error::need_buffer) ec = {};
        if (ec) co_return std::unexpected(ec);
        co_return out.size() - parser_.get().body().size;
    }

    // How long the next read may take: until the current window ends while the window has not
    // brought enough yet, else the ordinary limit.
    Clock::duration read_time_limit() const {
        if (window_bytes_ >= min_body_bytes_per_window) return io_timeout;
        const auto left = window_start_ + body_window - Clock::now();
        return std::clamp<Clock::duration>(left, Clock::duration::zero(), io_timeout);
    }

    void count(std::size_t got) {
        window_bytes_ += got;
        if (Clock::now() - window_start_ >= body_window) {
            window_start_ = Clock::now();
            window_bytes_ = 0;
        }
    }

    beast::tcp_stream& stream_;
    beast::flat_buffer& buffer_;
    BodyParser& parser_;
    ConnectionTable::Entry& entry_;
    std::uint64_t remaining_;  // of a body of known length
    bool continue_pending_ = false;
    Clock::time_point window_start_ = Clock::now();
    std::size_t window_bytes_ = 0;
};

// Reads and discards what the handler left of the body. False when the body could not be read
// to its end.
asio::awaitable<bool> discard_rest(ConnectionBody& body) {
    std::array<char, 64 * 1024> scratch;
    while (true) {
        auto got = co_await body.read_some(scratch);
        if (!got) co_return false;
        if (*got == 0) co_return true;
    }
}

// A HEAD request gets the GET answer's status and fields without its body.
void strip_body(Response& response) {
    if (auto* text = std::get_if<StringResponse>(&response)) {
        text->body().clear();
        return;
    }
    auto& file = std::get<FileResponse>(response);
    StringResponse head{file.base()};
    head.content_length(file.body().size());
    response = std::move(head);
}

// Writes a response piece by piece. The time limit applies to each piece, never to the whole
// answer, so that a large download over a slow link is not cut off while it moves.
template <class Message>
asio::awaitable<error_code> write_message(beast::tcp_stream& stream, Message& message,
                                          ConnectionTable::Entry& entry) {
    bhttp::response_serializer<typename Message::body_type> serializer{message};
    while (!serializer.is_done()) {
        stream.expires_after(io_timeout);
        auto [ec, _] = co_await bhttp::async_write_some(stream, serializer, as_result);
        if (ec) co_return ec;
        entry.touch();
    }
    co_return error_code{};
}

asio::awaitable<error_code> write_response(beast::tcp_stream& stream, Response& response,
                                           ConnectionTable::Entry& entry) {
    if (auto* text = std::get_if<StringResponse>(&response)) {
        co_return co_await write_message(stream, *text, entry);
    }
    co_return co_await write_message(stream, std::get<FileResponse>(response), entry);
}

// The answer to a request whose header the parser refused.
Response rejection(const error_code& ec) {
    if (ec == bhttp::error::header_limit) {
        return text_response(bhttp::status::request_header_fields_too_large,
                             "Request header fields too large");
    }
    return text_response(bhttp::status::bad_request, "Bad request: " + ec.message());
}

bool is_silent_end(const error_code& ec) {
    return ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
           ec == beast::error::timeout || ec == asio::error::operation_aborted ||
           ec == asio::error::connection_reset || ec == asio::error::eof;
}

struct Connection;

// Watches a connection for its client's end while a handler works, from the handler's first
// question on, until the handler has answered.
class ConnectionWatch final : public ClientWatch {
  public:
    explicit ConnectionWatch(std::shared_ptr<Connection> connection)
        : connection_{std::move(connection)} {}
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;
    ~ConnectionWatch() override { end(); }

    std::stop_token client_gone() override;
    // Ends the watch, if one runs.
    void end();

  private:
    struct State {
        std::stop_source gone;
        bool ended = false;
    };
    static asio::awaitable<void> watch(std::shared_ptr<Connection> connection,
                                       std::shared_ptr<State> state);

    std::shared_ptr<Connection> connection_;
    std::shared_ptr<State> state_;
};

struct Connection {
    beast::tcp_stream stream;
    const Router& router;
    const FramePolicy& policy;
    std::shared_ptr<ConnectionTable::Entry> entry;
    beast::flat_buffer buffer{};

    // Serves one request; false when the connection is to be closed. `self` is this connection,
    // held by a watch for the client's end.
    asio::awaitable<bool> serve_one(const std::shared_ptr<Connection>& self) {
        bhttp::request_parser<bhttp::empty_body> header_parser;
        // Bodies of any size reach the handlers; the limit is checked against the header too.
        header_parser.body_limit(boost::none);
        stream.expires_after(io_timeout);
        auto [ec, _] = co_await bhttp::async_read_header(stream, buffer, header_parser, as_result);
        if (ec) {
            if (is_silent_end(ec)) co_return false;
            Response refusal = rejection(ec);
            header_of(refusal).set(bhttp::field::connection, "close");
            co_await write_response(stream, refusal, *entry);
            co_return false;
        }
        entry->touch();
        if (auto refusal = framing_refusal(header_parser.get().base())) {
            co_await write_response(stream, *refusal, *entry);
            co_return false;
        }
        BodyParser parser{std::move(header_parser)};
        ConnectionBody body{stream, buffer, parser, *entry};
        const auto& header = parser.get().base();
        ConnectionWatch watch{self};
        Request request{header, {}, query_of(header.target()), body, watch};
        Response response = co_await respond(request, router, policy);
        watch.end();

        // A refusal that closes the connection leaves the body unread.
        bool keep_alive =
            parser.keep_alive() && !body.continue_pending() && !closes_connection(response);
        if (keep_alive && !body.done()) keep_alive = co_await discard_rest(body);
        if (header.method() == bhttp::verb::head) strip_body(response);
        if (!keep_alive) header_of(response).set(bhttp::field::connection, "close");
        if (co_await write_response(stream, response, *entry)) co_return false;
        co_return keep_alive;
    }

    static std::string_view query_of(std::string_view target) {
        const auto mark = target.find('?');
        return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
    }

    asio::awaitable<void> serve(std::shared_ptr<Connection> self) {
        while (co_await serve_one(self)) {
        }
        error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
};

std::stop_token ConnectionWatch::client_gone() {
    if (!state_) {
        state_ = std::make_shared<State>();
        asio::co_spawn(connection_->stream.get_executor(), watch(connection_, state_),
                       asio::detached);
    }
    return state_->gone.get_token();
}

void ConnectionWatch::end() {
    if (!state_ || state_->ended) return;
    state_->ended = true;
    error_code ignored;
    connection_->stream.socket().cancel(ignored);
}

// Waits until the connection can be read: an end (no byte to peek) or an error means the client
// has gone; a byte is the next request, and ends the watch.
asio::awaitable<void> ConnectionWatch::watch(std::shared_ptr<Connection> connection,
                                             std::shared_ptr<State> state) {
    auto& socket = connection->stream.socket();
    const auto [error] = co_await socket.async_wait(tcp::socket::wait_read, as_result);
    if (state->ended) co_return;
    char byte = 0;
    const auto peeked =
        error ? -1 : ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    const bool waiting = peeked < 0 && !error && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (peeked <= 0 && !waiting) state->gone.request_stop();
}

// A connection entered in the table from its acceptance, so that the table counts it at once.
std::shared_ptr<Connection> new_connection(tcp::socket socket, const Router& router,
                                           const FramePolicy& policy,
                                           ConnectionTable& connections) {
    error_code ignored;
    socket.set_option(tcp::no_delay{true}, ignored);
    // Reads of a body try the socket first and wait only when it is empty.
    socket.non_blocking(true, ignored);
    const auto executor = socket.get_executor();
    auto connection =
        std::make_shared<Connection>(beast::tcp_stream{std::move(socket)}, router, policy, nullptr);
    // Closing goes through the connection's context: its operations end with an error there.
    connection->entry = connections.add([executor, weak = std::weak_ptr{connection}] {
        asio::post(executor, [weak] {
            if (const auto held = weak.lock()) held->stream.close();
        });
    });
    // Beast reads at most what the buffer has room for: room for large reads keeps an upload
    // from being taken in by the kilobyte.
    connection->buffer.reserve(read_buffer_size);
    return connection;
}

asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection) {
    co_await connection->serve(connection);
}

}  // namespace

// One io_context per serving thread, each connection on one of them from its acceptance to its
// end, with the jobs it starts: a body streaming in is read and written on one thread, never
// handed between threads on each read. The first context also holds the listener and the
// background work that is no connection's.
struct HttpServer::Impl {
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::mutex contexts_mutex;  // `contexts` and `stopped`: `stop` may come from any thread
    bool stopped = false;
    tcp::acceptor acceptor;
    Router router;
    FramePolicy policy;
    ConnectionTable connections;

    Impl() : contexts{first_context()}, acceptor{*contexts.front()} {}

    static std::vector<std::unique_ptr<asio::io_context>> first_context() {
        std::vector<std::unique_ptr<asio::io_context>> first;
        first.push_back(std::make_unique<asio::io_context>(1));
        return first;
    }

    // Adds contexts up to `count`, unless the server was stopped already; gives all of them.
    std::optional<std::vector<asio::io_context*>> contexts_for(unsigned count) {
        std::lock_guard lock{contexts_mutex};
        if (stopped) return std::nullopt;
        while (contexts.size() < count) contexts.push_back(std::make_unique<asio::io_context>(1));
        std::vector<asio::io_context*> all;
        for (const auto& context : contexts) all.push_back(context.get());
        return all;
    }

    void stop_all() {
        std::lock_guard lock{contexts_mutex};
        stopped = true;
        for (const auto& context : contexts) context->stop();
    }

    // Accepts connections, handing them to the contexts in turn.
    asio::awaitable<void> accept_loop(std::vector<asio::io_context*> targets) {
        for (std::size_t turn = 0;; ++turn) {
            auto& target = *targets[turn % targets.size()];
            auto [ec, socket] = co_await acceptor.async_accept(target, as_result);
            if (ec == asio::error::operation_aborted) co_return;
            if (ec) {
                // Out of descriptors or a connection that died in the queue: try again shortly.
                asio::steady_timer pause{acceptor.get_executor(), std::chrono::milliseconds{50}};
                co_await pause.async_wait(as_result);
                continue;
            }
            connections.make_room(max_connections);
            auto executor = socket.get_executor();
            auto connection = new_connection(std::move(socket), router, policy, connections);
            // A connection that fails in an unforeseen way ends alone, never the service.
            asio::co_spawn(executor, serve_connection(std::move(connection)),
                           [](const std::exception_ptr&) {});
        }
    }
};

HttpServer::HttpServer(Router router, CorsPolicy cors, AccessPolicy access)
    : impl_{std::make_unique<Impl>()} {
    impl_->router = std::move(router);
    impl_->policy.cors = std::move(cors);
    impl_->policy.access = std::move(access);
}

HttpServer::~HttpServer() = default;

std::expected<std::uint16_t, std::string> HttpServer::listen(const std::string& address,
                                                             std::uint16_t port) {
    error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    if (ec) return std::unexpected(ec.message());
    const tcp::endpoint endpoint{ip, port};
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address{true}, ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(128, ec);
    if (ec) {
        error_code ignored;
        acceptor.close(ignored);
        return std::unexpected(system_error_text(ec.value()));
    }
    impl_->policy.port = acceptor.local_endpoint().port();
    return impl_->policy.port;
}

std::optional<std::string> HttpServer::run(unsigned threads) {
    const auto contexts = impl_->contexts_for(std::max(1u, threads));
    if (!contexts) return std::nullopt;
    asio::co_spawn(*contexts->front(), impl_->accept_loop(*contexts), asio::detached);
    std::optional<std::string> failure;
    std::mutex failure_mutex;
    auto work = [&](asio::io_context& context) {
        // Each context serves until `stop`, with or without connections.
        const auto guard = asio::make_work_guard(context);
        try {
            context.run();
        } catch (const std::exception& error) {
            {
                std::lock_guard lock{failure_mutex};
                failure = error.what();
            }
            impl_->stop_all();
        }
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 1; i < contexts->size(); ++i) {
            workers.emplace_back(work, std::ref(*(*contexts)[i]));
        }
        work(*contexts->front());
    }
    return failure;
}

void HttpServer::stop() { impl_->stop_all(); }

asio::any_io_executor HttpServer::executor() {
    // Under the lock: `run` may be adding contexts on another thread.
    std::lock_guard lock{impl_->contexts_mutex};
    return impl_->contexts.front()->get_executor();
}

}  // namespace harvelo::http
