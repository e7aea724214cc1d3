/*
 * Tests how child processes are set up: which proxy they are given, which environment they see and
 * how much memory they may map. Proxy choice is first tried with a made-up environment and port
 * probe, then against real sockets, some opened by a child under another user id. The environment
 * tests run env as the child and compare what it prints with the test's own variables. Since those
 * tests change the process-wide environment, they undo their changes before checking results.
 */
#include "process/command.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "process/run_capture.hpp"
#include "support/child.hpp"
#include "support/run_async.hpp"
#include "sys/listener_owner.hpp"

// POSIX leaves the declaration of this variable to the program; own_env_with walks it to list the
// test's own environment.
extern char** environ;

namespace harvelo {
namespace {

using Env = std::map<std::string, std::string>;

// env and open_ports describe the machine; proxy is the expected choice and probed lists the ports
// expected to be tried, in order.
struct ProxyCase {
    const char* what;
    Env env;
    std::set<std::uint16_t> open_ports;
    std::optional<ProxyChoice> proxy;
    std::vector<std::uint16_t> probed;
};

TEST(ChooseProxy, TakesTheFirstUsableVariableElseTheFirstOpenPort) {
    // A usable variable settles the choice, so no port is probed, even in the first case where
    // 7890 is open. Without one the ports are tried in turn until one answers: with a listener on
    // 7890, 7897 is asked first and 1080 is not asked at all.
    const std::vector<ProxyCase> cases{
        {"blank variable skipped",
         {{"HTTPS_PROXY", " \t "}, {"http_proxy", " http://p:3128 "}},
         {7890},
         ProxyChoice{"http://p:3128", std::nullopt},
         {}},
        {"variable order",
         {{"ALL_PROXY", "http://all"}, {"HTTP_PROXY", "http://http"}},
         {},
         ProxyChoice{"http://http", std::nullopt},
         {}},
        {"invalid UTF-8 skipped",
         {{"HTTPS_PROXY", "http://\xff"}, {"all_proxy", "socks5://a"}},
         {},
         ProxyChoice{"socks5://a", std::nullopt},
         {}},
        {"listener on 7890 only",
         {},
         {7890},
         ProxyChoice{"http://127.0.0.1:7890", 7890},
         {7897, 7890}},
        {"nothing anywhere", {{"HTTPS_PROXY", ""}}, {}, std::nullopt, {7897, 7890, 1080, 8118}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint16_t> probed;
        // Reads the case's own map, so proxy settings of the machine running the test have no
        // effect. An unset name gives nothing, which is different from a name set to an empty
        // text.
        const auto lookup = [&](const char* name) -> std::optional<std::string> {
            const auto found = c.env.find(name);
            if (found == c.env.end()) return std::nullopt;
            return found->second;
        };
        // The port is recorded before the answer is given, so failed probes are listed too.
        const auto probe = [&](std::uint16_t port) {
            probed.push_back(port);
            return c.open_ports.contains(port);
        };
        EXPECT_EQ(choose_proxy(lookup, probe), c.proxy);
        EXPECT_EQ(probed, c.probed);
    }
}

TEST(LocalPortAccepts, TellsAListenerFromAClosedPort) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0, which makes the system pick a free one at bind; getsockname then
    // reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const auto port = ntohs(address.sin_port);

    // Binding holds the port for this test but does not open it, so a connection is refused until
    // listen is called.
    ASSERT_FALSE(local_port_accepts(port, std::chrono::milliseconds{250}));  // bound, not listening
    ASSERT_EQ(listen(listener, 1), 0);
    // No accept call is needed: the system completes a connection to a listening socket by itself
    // and queues it.
    EXPECT_TRUE(local_port_accepts(port, std::chrono::milliseconds{250}));
    close(listener);
}

// A listener on a local port the system picks; closed when the object goes.
class Listener {
  public:
    // The port is stored only when bind, listen and getsockname have all succeeded. After a
    // failure it stays 0, which tests have to check before they use it.
    Listener() : fd_{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)} {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 1) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~Listener() { close(fd_); }
    // Copying is ruled out because two objects would close the same descriptor.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    std::uint16_t port() const { return port_; }

  private:
    int fd_;
    std::uint16_t port_ = 0;
};

// A port counts as the user's proxy only when the socket listening on it is the user's own: a
// listener that another account opened (through setpriv) is refused, as is a closed port.
TEST(OwnLocalProxy, OnlyAListenerOfThisUserCounts) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    constexpr std::chrono::milliseconds timeout{250};
    const Listener ours;
    ASSERT_NE(ours.port(), 0);
    EXPECT_TRUE(own_local_proxy(ours.port(), timeout));
    EXPECT_EQ(listener_uids(ours.port()), std::vector<uid_t>{geteuid()});

    // The child opens its socket under user id 54321 and prints the port that the system picked.
    // The flush matters because output to a pipe is buffered, and the sleep keeps the socket open
    // during the checks.
    testing::Child theirs{{"/usr/bin/setpriv", "--reuid=54321", "--regid=54321", "--clear-groups",
                           "/usr/bin/python3", "-c",
                           "import socket, time\n"
                           "s = socket.socket()\n"
                           "s.bind(('127.0.0.1', 0))\n"
                           "s.listen()\n"
                           "print(s.getsockname()[1], flush=True)\n"
                           "time.sleep(60)\n"}};
    // The line is printed after listen, so once it has arrived the port is open and no further
    // wait is needed.
    const auto line = theirs.stdout_line(std::chrono::seconds{10});
    ASSERT_TRUE(line);
    const auto port = static_cast<std::uint16_t>(std::stoi(*line));
    // Shows that the port can be reached, so the refusal below is due to the owner and not to a
    // failed connection.
    EXPECT_TRUE(local_port_accepts(port, timeout));
    EXPECT_EQ(listener_uids(port), std::vector<uid_t>{54321});
    EXPECT_FALSE(own_local_proxy(port, timeout));

    // The port number is copied out before the listener is destroyed, which leaves a port that was
    // open a moment ago and is now closed.
    const auto closed = [] {
        const Listener gone;
        return gone.port();
    }();
    EXPECT_FALSE(own_local_proxy(closed, timeout));
}

// The owner of a local proxy's port is asked again for every command: the user's listener is
// used; once it is gone and another account listens on the same port, the next command gets no
// proxy, without connecting to that listener.
TEST(ProxyNow, DropsALocalPortWhoseListenerChangedHands) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    // Held by pointer so that the listener can be closed in the middle of the test, while the port
    // number stays known.
    auto ours = std::make_unique<Listener>();
    const auto port = ours->port();
    ASSERT_NE(port, 0);
    const ProxyChoice choice{.address = "http://127.0.0.1:" + std::to_string(port),
                             .local_port = port};
    EXPECT_EQ(proxy_now(choice), choice.address);

    ours.reset();
    EXPECT_EQ(proxy_now(choice), std::nullopt) << "nobody listens";
    // This child must take the very port just released, so it gets the number as an argument.
    // SO_REUSEADDR lets the bind succeed even if an old connection on that port is still waiting
    // to expire.
    testing::Child theirs{{"/usr/bin/setpriv", "--reuid=64123", "--regid=64123", "--clear-groups",
                           "/usr/bin/python3", "-c",
                           "import socket, sys, time\n"
                           "s = socket.socket()\n"
                           "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                           "s.bind(('127.0.0.1', int(sys.argv[1])))\n"
                           "s.listen()\n"
                           "print('listening', flush=True)\n"
                           "time.sleep(60)\n",
                           std::to_string(port)}};
    ASSERT_EQ(theirs.stdout_line(std::chrono::seconds{10}), "listening");
    // Without this check the next expectation would also hold if nobody listened, and would prove
    // nothing about the owner.
    ASSERT_EQ(listener_uids(port), std::vector<uid_t>{64123}) << "the other account holds it";
    EXPECT_EQ(proxy_now(choice), std::nullopt);
    EXPECT_EQ(proxy_now(ProxyChoice{.address = "http://proxy:3128", .local_port = std::nullopt}),
              "http://proxy:3128")
        << "a proxy the environment names has no port to check";
}

// Rows of /proc/net/tcp and tcp6: only listening rows of the port count, on any address.
TEST(ListenerUids, ListeningRowsOfThePortOnly) {
    // Ports are hexadecimal: 1ED2 is 7890 and 1ED3 is 7891. State 0A means listening and 01 an
    // established connection, so user 2000 is left out although the port matches. The last row has
    // the longer address of the IPv6 table.
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n"
        "   0: 0100007F:1ED2 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        "
        "0 111 1 0000000000000000 100 0 0 10 0\n"
        "   1: 0100007F:1ED2 0100007F:D431 01 00000000:00000000 00:00000000 00000000  2000        "
        "0 112 1 0000000000000000 20 4 30 10 -1\n"
        "   2: 00000000:1ED3 00000000:0000 0A 00000000:00000000 00:00000000 00000000  3000        "
        "0 113 1 0000000000000000 100 0 0 10 0\n"
        "   3: 00000000000000000000000000000000:1ED2 00000000000000000000000000000000:0000 0A "
        "00000000:00000000 00:00000000 00000000  4000        0 114 1 0000000000000000 100 0 0 10 "
        "0\n";
    EXPECT_EQ(listener_uids_in(table, 7890), (std::vector<uid_t>{1000, 4000}));
    EXPECT_EQ(listener_uids_in(table, 7891), std::vector<uid_t>{3000});
    EXPECT_EQ(listener_uids_in(table, 1080), std::vector<uid_t>{});
}

// The environment `command` gives to /usr/bin/env, as NAME=value entries.
std::multiset<std::string> child_env(Command command) {
    // The caller's program is replaced, while its environment settings stay. With -0, env ends
    // each entry with a zero byte, so a value containing line breaks remains one entry.
    command.program = "/usr/bin/env";
    command.arg("-0");
    const auto output = testing::run_async(run_capture(std::move(command), {30, 1024 * 1024}));
    EXPECT_TRUE(output.has_value());
    // A multiset keeps repeated entries, so a variable passed twice would show up in the
    // comparison.
    std::multiset<std::string> entries;
    // A failed run is reported above but cannot end the test from a function that returns a value,
    // so the caller then gets an empty set.
    std::istringstream stream{output ? output->stdout_text : std::string{}};
    for (std::string entry; std::getline(stream, entry, '\0');) entries.insert(entry);
    return entries;
}

// The test's own environment less the service's own variables, with `set` replacing those of
// the same names.
std::multiset<std::string> own_env_with(
    const std::vector<std::pair<std::string, std::string>>& set) {
    std::multiset<std::string> entries;
    // The list ends with a null pointer and has no count.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text{*entry};
        const auto name = text.substr(0, text.find('='));
        // Names in `set` are skipped here and added once below; otherwise the old and the new
        // value would both be expected.
        if (!name.starts_with("HARVELO_") &&
            std::ranges::none_of(set, [&](const auto& var) { return var.first == name; })) {
            entries.insert(text);
        }
    }
    for (const auto& [name, value] : set) entries.insert(name + "=" + value);
    return entries;
}

TEST(NewCmd, ChildSeesTheServiceEnvironmentWithTheDetectedProxy) {
    // Stays empty when no proxy is found, and the child is then expected to see the inherited
    // variables as they are.
    std::vector<std::pair<std::string, std::string>> proxy_vars;
    if (const auto proxy = detect_proxy()) {
        for (const char* name : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}) {
            proxy_vars.emplace_back(name, *proxy);
        }
    }
    EXPECT_EQ(child_env(new_cmd("/usr/bin/env")), own_env_with(proxy_vars));
}

// The access token and every other variable of the service's own stay with the service.
TEST(NewCmd, ChildGetsNoneOfTheServicesOwnVariables) {
    setenv("HARVELO_TOKEN", "secret-token", 1);
    setenv("HARVELO_YTDLP_RELEASE_URL", "http://127.0.0.1:1/", 1);
    const auto seen = child_env(new_cmd("/usr/bin/env"));
    // Removed before the checks, so a failure cannot leave the variables behind for later tests.
    unsetenv("HARVELO_TOKEN");
    unsetenv("HARVELO_YTDLP_RELEASE_URL");
    // An empty set would pass the loop below without checking anything, and it is what child_env
    // returns after a failed run.
    EXPECT_FALSE(seen.empty());
    for (const auto& entry : seen) EXPECT_FALSE(entry.starts_with("HARVELO_")) << entry;
}

TEST(NewCmd, CommandVariablesReplaceInheritedOnes) {
    setenv("HTTP_PROXY", "http://inherited:1", 1);
    setenv("ALL_PROXY", "http://inherited:2", 1);
    // Built by hand, without new_cmd, so the only proxy settings are the ones added here. The
    // program can be blank because child_env fills it in.
    Command command{.program = {}, .args = {}, .env = {}};
    for (const char* name : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}) {
        command.env.emplace_back(name, "http://127.0.0.1:7890");
    }
    const auto seen = child_env(command);
    unsetenv("HTTP_PROXY");
    unsetenv("ALL_PROXY");
    for (const char* name : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}) {
        // Exactly one entry is required, as a child handed both the old and the new value could
        // use either.
        EXPECT_EQ(seen.count(std::string{name} + "=http://127.0.0.1:7890"), 1U) << name;
    }
    EXPECT_EQ(seen.count("HTTP_PROXY=http://inherited:1"), 0U);
    EXPECT_EQ(seen.count("ALL_PROXY=http://inherited:2"), 0U);
}

// A child cannot map more than its limit, set before it runs: Python fails to allocate 256 MiB
// under 128 MiB, and does so under the limit yt-dlp runs with. Each kind of run gets its own.
TEST(AddressSpace, ChildCannotMapBeyondItsLimit) {
    const auto allocate = [](std::uint64_t limit) {
        // new_cmd already sets a limit, which the next line overrides for this run.
        auto command = new_cmd("/usr/bin/python3");
        command.address_space = limit;
        // 1 << 28 is 268,435,456 bytes, or 256 MiB, and the length is printed only if the
        // allocation succeeds.
        command.arg("-c").arg("b = bytearray(1 << 28); print(len(b))");
        return testing::run_async(run_capture(std::move(command), {60, 1024}));
    };
    constexpr std::uint64_t mib = 1024 * 1024;
    const auto refused = allocate(128 * mib);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->code, 0);
    // The exit code alone could come from Python failing to start; MemoryError shows that it ran
    // and that the allocation was refused.
    EXPECT_NE(refused->stderr_text.find("MemoryError"), std::string::npos) << refused->stderr_text;
    const auto allowed = allocate(new_cmd("/usr/bin/python3").address_space);
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->code, 0) << allowed->stderr_text;
    EXPECT_EQ(allowed->stdout_text, "268435456\n");

    // A command from new_cmd has the yt-dlp limit unless it is changed. Of the three, yt-dlp gets
    // the most and image work the least, though at least 1 GiB.
    EXPECT_EQ(new_cmd("/usr/bin/python3").address_space, address_space_for(ChildJob::ytdlp));
    EXPECT_GT(address_space_for(ChildJob::ytdlp), address_space_for(ChildJob::media));
    EXPECT_GT(address_space_for(ChildJob::media), address_space_for(ChildJob::image));
    EXPECT_GE(address_space_for(ChildJob::image), 1024 * mib);
}

}  // namespace
}  // namespace harvelo
