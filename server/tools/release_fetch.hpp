#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace harvelo {

// How far a download has come; `total` is known when the server said it.
struct FetchProgress {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
};

// Called as data arrives; returning false stops the download ("cancelled").
using FetchProgressHook = std::function<bool(const FetchProgress&)>;

struct FetchRules {
    // At most this many bytes are taken; a larger answer fails the download.
    std::uint64_t max_bytes = 0;
    // HTTPS only (redirects included) unless this is set; certificates and host names are always
    // checked for HTTPS.
    bool allow_http = false;
};

// Downloads `url` into `file`, which it creates (mode 0600) and must not exist. Failures give
// one short reason: "the server answered 404", libcurl's own text, "cancelled". On a failure the
// file is removed. Blocks: run it away from the threads that serve connections.
[[nodiscard]] std::expected<void, std::string> fetch_to_file(const std::string& url,
                                                             const std::filesystem::path& file,
                                                             const FetchRules& rules,
                                                             const FetchProgressHook& progress);

// Downloads `url` into memory.
[[nodiscard]] std::expected<std::string, std::string> fetch_text(const std::string& url,
                                                                 const FetchRules& rules);

// The SHA-256 of the file's contents as 64 lowercase hexadecimal digits; nothing when the file
// cannot be read.
[[nodiscard]] std::optional<std::string> sha256_of_file(const std::filesystem::path& file);

}  // namespace harvelo
