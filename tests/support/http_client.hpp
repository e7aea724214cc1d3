#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harvelo::testing {

struct HttpReply {
    unsigned status = 0;
    std::map<std::string, std::string> fields;  // names in lower case
    std::string body;

    bool has(const std::string& name) const { return fields.contains(name); }
    std::string field(const std::string& name) const {
        auto it = fields.find(name);
        return it == fields.end() ? std::string{} : it->second;
    }
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// Writes `raw` to 127.0.0.1:port on a new connection and reads one answer; a reply with status
// 0 when the connection ended without one. `head` tells the reader that no body follows.
HttpReply send_raw(std::uint16_t port, const std::string& raw, bool head = false);

// The access token of the services that the tests start.
inline constexpr std::string_view test_token = "test-token-0123456789abcdef";

// The Authorization field with the test token, as a raw header line.
inline std::string token_field() {
    return "Authorization: Bearer " + std::string{test_token} + "\r\n";
}

// One request with a Host field naming the service (unless `fields` gives one), the test token
// in an Authorization field (unless `fields` gives one) and the body.
HttpReply request(std::uint16_t port, const std::string& method, const std::string& target,
                  const Fields& fields = {}, const std::string& body = {});

// As `request`, without the token: what anyone on the machine can send.
HttpReply anonymous_request(std::uint16_t port, const std::string& method,
                            const std::string& target, const Fields& fields = {},
                            const std::string& body = {});

}  // namespace harvelo::testing
