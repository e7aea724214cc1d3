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

// How slow and how long a download may be. A server that sends less than `min_bytes_per_second`
// on average over `slow_seconds` ends it ("the download was too slow"), and so does one that has
// not sent the whole file after `max_seconds` ("the download took longer than ...").
struct FetchLimits {
    std::uint64_t min_bytes_per_second = 1024;
    std::uint64_t slow_seconds = 30;
    std::uint64_t max_seconds = 30 * 60;
};

// The limits above; for tests only, HARVELO_DOWNLOAD_SLOW_SECONDS and
// HARVELO_DOWNLOAD_MAX_SECONDS replace the two lengths of time.
FetchLimits download_limits();

struct FetchRules {
    // At most this many bytes are taken; a larger answer fails the download.
    std::uint64_t max_bytes = 0;
    // HTTPS only (redirects included) unless this is set; certificates and host names are always
    // checked for HTTPS.
    bool allow_http = false;
};

// Downloads `url` into `file`, which it creates (mode 0600) and must not exist, within
// `download_limits()`. Failures give one short reason: "the server answered 404", "the download
// was too slow: ...", libcurl's own text, "cancelled". On a failure the file is removed. Blocks:
// run it away from the threads that serve connections.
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
