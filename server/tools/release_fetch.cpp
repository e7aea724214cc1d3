/*
 * Downloads an address through libcurl, into a new file or into a string, and hashes files with
 * libcrypto, both reached through tables loaded at run time. The two public downloads each pass a
 * sink to one blocking routine, which sets up the transfer, runs it and turns its end into a short
 * reason. Meanwhile libcurl calls two callbacks that share one state object: one counts bytes,
 * keeps the size limit and feeds the sink, the other keeps the time limits and reports progress.
 * That state also records why a callback stopped the transfer, as libcurl's result code alone does
 * not tell.
 */
#include "tools/release_fetch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "base/fd.hpp"
#include "base/text.hpp"
#include "process/command.hpp"
#include "tools/loaded_libraries.hpp"

namespace harvelo {
namespace {

// Where the bytes go: false stops the download.
using Sink = std::function<bool(std::string_view)>;

using Clock = std::chrono::steady_clock;

// Which of the download's limits ended it.
enum class LimitHit { none, too_slow, too_long };

// The state both callbacks reach through their user pointer. It holds references to the sink and
// the progress hook, so it must not outlive the call to fetch that made it.
struct Transfer {
    const Sink& sink;
    const FetchProgressHook& progress;
    std::uint64_t max_bytes;
    FetchLimits limits;
    std::uint64_t received = 0;
    bool too_large = false;
    // Must stay declared before window_start, which is initialised from it.
    Clock::time_point start = Clock::now();
    // The rate is measured over windows of `limits.slow_seconds`: this one began here, when
    // `window_received` bytes had come.
    Clock::time_point window_start = start;
    std::uint64_t window_received = 0;
    LimitHit limit_hit = LimitHit::none;
};

// Seconds as the user reads them: "30 minutes", "45 seconds".
std::string duration_text(std::uint64_t seconds) {
    // Only whole minutes are shown as minutes: 1800 gives "30 minutes", 60 gives "1 minute", but
    // 90 stays "90 seconds".
    if (seconds >= 60 && seconds % 60 == 0) {
        const auto minutes = seconds / 60;
        return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    }
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::string limit_text(LimitHit hit, const FetchLimits& limits) {
    if (hit == LimitHit::too_long) {
        return "the download took longer than " + duration_text(limits.max_seconds);
    }
    return "the download was too slow (less than " +
           std::to_string(limits.min_bytes_per_second / 1024) + " KiB/s for " +
           duration_text(limits.slow_seconds) + ")";
}

// Which limit the download has hit by now. The bytes are counted as they come, over every
// redirect, not as libcurl counts them for each request.
LimitHit limit_hit_now(Transfer& transfer) {
    const auto now = Clock::now();
    const auto received = transfer.received;
    const auto& limits = transfer.limits;
    // The total time is checked first, so a download that breaks both limits at once is reported
    // as too long.
    if (now - transfer.start >= std::chrono::seconds{limits.max_seconds}) return LimitHit::too_long;
    if (now - transfer.window_start < std::chrono::seconds{limits.slow_seconds}) {
        return LimitHit::none;
    }
    // With the default limits a window needs 1024 * 30 = 30720 bytes. The amount is not scaled up
    // when the check comes late and the window has lasted longer than slow_seconds.
    if (received - transfer.window_received < limits.min_bytes_per_second * limits.slow_seconds) {
        return LimitHit::too_slow;
    }
    // A window that passed is closed and the next starts empty, so a fast beginning cannot make up
    // for a later stall.
    transfer.window_start = now;
    transfer.window_received = received;
    return LimitHit::none;
}

// A positive whole number of seconds from the environment variable `name`, else `fallback`.
std::uint64_t seconds_from_environment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    const auto seconds = text != nullptr ? parse_u64(text) : std::nullopt;
    // Zero falls back too: as a maximum time it would end each download at the first check.
    return seconds && *seconds > 0 ? *seconds : fallback;
}

// Takes one piece of the body. Returning anything but its length makes libcurl end the transfer
// with a write error. The size is checked before the sink is called, so the piece that crosses
// max_bytes is not passed on.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer.received += length;
    if (transfer.received > transfer.max_bytes) {
        transfer.too_large = true;
        return 0;
    }
    return transfer.sink(std::string_view{data, length}) ? length : 0;
}

// Called by libcurl as data arrives and at least once a second while none does.
int on_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    // Kept for fetch, because a limit and a cancelling hook both return 1 and reach it as the same
    // libcurl code.
    transfer.limit_hit = limit_hit_now(transfer);
    if (transfer.limit_hit != LimitHit::none) return 1;
    if (!transfer.progress) return 0;
    // These are libcurl's own counts for the current request. It gives a total of 0 while the size
    // is unknown, which leaves `total` empty.
    FetchProgress now{static_cast<std::uint64_t>(received), std::nullopt};
    if (total > 0) now.total = static_cast<std::uint64_t>(total);
    return transfer.progress(now) ? 0 : 1;
}

// Carries the function table, since easy_cleanup is known only through it. unique_ptr does not
// call this for a null handle.
struct CurlCleanup {
    const CurlLibrary* curl;
    void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};

// Seconds after which a server that does not take the connection ends the download.
constexpr long connect_seconds = 30;

// Runs one transfer on the calling thread and feeds the body to `sink` piece by piece. Pieces may
// have reached the sink before a failure, so the caller has to discard them.
[[nodiscard]] std::expected<void, std::string> fetch(const std::string& url,
                                                     const FetchRules& rules, const Sink& sink,
                                                     const FetchProgressHook& progress) {
    const CurlLibrary* lib = curl_library();
    if (lib == nullptr) return std::unexpected("libcurl could not be loaded");
    std::unique_ptr<CURL, CurlCleanup> handle{lib->easy_init(), CurlCleanup{lib}};
    if (!handle) return std::unexpected("the download could not be set up");
    CURL* curl = handle.get();
    // easy_setopt is variadic and converts nothing, so each value must already have the type its
    // option expects: long for switches and numbers (1L, not 1), curl_off_t for the LARGE ones.
    const auto setopt = [&](CURLoption option, auto value) {
        lib->easy_setopt(curl, option, value);
    };
    Transfer transfer{sink, progress, rules.max_bytes, download_limits()};
    std::array<char, CURL_ERROR_SIZE> error{};
    const char* protocols = rules.allow_http ? "http,https" : "https";
    setopt(CURLOPT_URL, url.c_str());
    setopt(CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects get the same list, so an HTTPS address cannot lead on to plain HTTP unless
    // allow_http is set.
    setopt(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    setopt(CURLOPT_FOLLOWLOCATION, 1L);
    setopt(CURLOPT_MAXREDIRS, 10L);
    setopt(CURLOPT_SSL_VERIFYPEER, 1L);
    setopt(CURLOPT_SSL_VERIFYHOST, 2L);
    // Makes an HTTP status of 400 or above a failure; without it the server's error page would be
    // delivered as the file.
    setopt(CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its timeouts, which would not work in a process with
    // several threads.
    setopt(CURLOPT_NOSIGNAL, 1L);
    setopt(CURLOPT_CONNECTTIMEOUT, connect_seconds);
    // Refuses a file whose announced size is too large before its body is taken; on_data catches a
    // size that was not announced.
    setopt(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(rules.max_bytes));
    setopt(CURLOPT_USERAGENT, "Harvelo");
    setopt(CURLOPT_ERRORBUFFER, error.data());
    setopt(CURLOPT_WRITEFUNCTION, on_data);
    setopt(CURLOPT_WRITEDATA, &transfer);
    setopt(CURLOPT_XFERINFOFUNCTION, on_progress);
    setopt(CURLOPT_XFERINFODATA, &transfer);
    // libcurl calls the progress function only when this is off, and without those calls neither
    // time limit would work.
    setopt(CURLOPT_NOPROGRESS, 0L);
    // The children's proxy serves this download too.
    if (const auto& proxy = detect_proxy()) setopt(CURLOPT_PROXY, proxy->c_str());

    const CURLcode code = lib->easy_perform(curl);
    if (code == CURLE_OK) return {};
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return std::unexpected("the server answered " + std::to_string(status));
    }
    // Has to come before the check for cancelling, as a limit ends the transfer with
    // CURLE_ABORTED_BY_CALLBACK too.
    if (transfer.limit_hit != LimitHit::none) {
        return std::unexpected(limit_text(transfer.limit_hit, transfer.limits));
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected("cancelled");
    // The flag covers the stop made in on_data, which libcurl reports as a write error; the code
    // covers the announced size.
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected("the file is larger than expected");
    }
    // The buffer holds the more detailed text but stays empty when libcurl wrote none; then the
    // general text for the code is used.
    return std::unexpected(error[0] != '\0' ? std::string{error.data()}
                                            : std::string{lib->easy_strerror(code)});
}

struct EvpCleanup {
    const CryptoLibrary* crypto;
    void operator()(EVP_MD_CTX* context) const { crypto->md_ctx_free(context); }
};

}  // namespace

FetchLimits download_limits() {
    FetchLimits limits;
    limits.slow_seconds =
        seconds_from_environment("HARVELO_DOWNLOAD_SLOW_SECONDS", limits.slow_seconds);
    limits.max_seconds =
        seconds_from_environment("HARVELO_DOWNLOAD_MAX_SECONDS", limits.max_seconds);
    return limits;
}

std::expected<void, std::string> fetch_to_file(const std::string& url,
                                               const std::filesystem::path& file,
                                               const FetchRules& rules,
                                               const FetchProgressHook& progress) {
    // O_EXCL refuses a path that exists, even as a dangling link, so the unlink below can only
    // meet a file created here.
    UniqueFd fd{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (fd.get() < 0) return std::unexpected("the download could not be written");
    bool write_failed = false;
    const Sink sink = [&](std::string_view data) {
        write_failed = !write_all(fd.get(), data);
        return !write_failed;
    };
    auto fetched = fetch(url, rules, sink, progress);
    // Closed by hand because some file systems report a failed write only at close; a complete
    // transfer then still counts as failed.
    if (!fd.close()) write_failed = true;
    if (fetched && write_failed) fetched = std::unexpected("the download could not be written");
    if (!fetched) ::unlink(file.c_str());
    return fetched;
}

std::expected<std::string, std::string> fetch_text(const std::string& url,
                                                   const FetchRules& rules) {
    // Held in memory whole, so rules.max_bytes is the bound on its size. On a failure the part
    // that came is dropped.
    std::string text;
    const Sink sink = [&](std::string_view data) {
        text.append(data);
        return true;
    };
    if (auto fetched = fetch(url, rules, sink, {}); !fetched) {
        return std::unexpected(std::move(fetched.error()));
    }
    return text;
}

std::optional<std::string> sha256_of_file(const std::filesystem::path& file) {
    const CryptoLibrary* crypto = crypto_library();
    if (crypto == nullptr) return std::nullopt;
    const UniqueFd fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.get() < 0) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, EvpCleanup> context{crypto->md_ctx_new(), EvpCleanup{crypto}};
    bool ok = context && crypto->digest_init(context.get(), crypto->sha256(), nullptr) == 1;
    std::array<char, 65536> buffer;
    // read gives 0 at the end of the file, so an empty file skips the loop and still gets a
    // digest. An interrupted read is tried again; any other error clears `ok`, which ends the
    // loop.
    for (ssize_t got = 0; ok && (got = ::read(fd.get(), buffer.data(), buffer.size())) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        ok = got > 0 && crypto->digest_update(context.get(), buffer.data(),
                                              static_cast<std::size_t>(got)) == 1;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!ok || crypto->digest_final(context.get(), digest.data(), &length) != 1)
        return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x3f becomes "3f", and the 32 bytes of a SHA-256 become 64
        // digits.
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0xf]);
    }
    return text;
}

}  // namespace harvelo
