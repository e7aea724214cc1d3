#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace harvelo {

// A URL record as the WHATWG URL Standard defines it. Every text member is ASCII: what the parser
// does not keep as typed it percent-encodes, and domains are in their Punycode form.
struct Url {
    std::string scheme;
    std::string username;
    std::string password;
    // The serialized host: a domain, "1.2.3.4", "[::1]", an opaque host or "" (empty host).
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    // Path segments, or one opaque path ("mailto:a@b" has the opaque path "a@b").
    std::variant<std::vector<std::string>, std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool has_opaque_path() const { return std::holds_alternative<std::string>(path); }
    bool is_special() const;

    bool operator==(const Url&) const = default;
};

// The basic URL parser: input as UTF-8 (invalid sequences read as U+FFFD), resolved against
// base when given. No value means the input is not a valid URL.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The URL serializer: the href.
std::string serialize_url(const Url& url);

// The URL's components as the URL API shows them.
std::string url_protocol(const Url& url);
std::string url_host(const Url& url);
std::string url_hostname(const Url& url);
std::string url_port(const Url& url);
std::string url_pathname(const Url& url);
std::string url_search(const Url& url);
std::string url_hash(const Url& url);
std::string url_origin(const Url& url);

// The default port of a special scheme ("http" is 80); none for "file" and other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace harvelo
