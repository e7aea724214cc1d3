/*
 * Fetches over HTTP with libcurl and hashes files with OpenSSL. fetch_to_file and fetch_text each
 * wrap their destination in a sink and hand it to the one fetch, which blocks its thread until
 * curl is finished. While curl runs, on_data and on_progress share a single Transfer on fetch's
 * stack, and either of them can end the download by its return value. fetch then turns curl's code
 * into a short reason that callers build into their own message. sha256_of_file works apart from
 * curl, on a file that is already written and closed.
 */
#include "fetch.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <mutex>

#include "../process/command.hpp"

namespace harvelo {
namespace {

// Where the bytes go: false stops the download.
using Sink = std::function<bool(std::string_view)>;

// Holds references to fetch's parameters, so it must not outlive that call. too_large records why
// on_data refused a block, because curl reports a refused block as a write error whatever the
// cause.
struct Transfer {
    const Sink& sink;
    const FetchProgressHook& progress;
    std::uint64_t max_bytes;
    std::uint64_t received = 0;
    bool too_large = false;
};

// Returning anything but the block's length makes curl give up. With max_bytes 10, blocks of 6 and
// 4 bytes pass, since 10 is not above 10; one more byte sets too_large, and that block never
// reaches the sink.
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

// A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK, which fetch reports as
// "cancelled". An empty hook lets the download run on.
int on_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (!transfer.progress) return 0;
    FetchProgress now{static_cast<std::uint64_t>(received), std::nullopt};
    // curl gives 0 while it does not know the size, so total stays empty then and a hook can
    // divide by it.
    if (total > 0) now.total = static_cast<std::uint64_t>(total);
    return transfer.progress(now) ? 0 : 1;
}

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Seconds without progress after which a stalled server ends the download.
constexpr long stall_seconds = 30;

std::expected<void, std::string> fetch(const std::string& url, const FetchRules& rules,
                                       const Sink& sink, const FetchProgressHook& progress) {
    static std::once_flag global_init;
    // The global set-up must run once, before the first handle, even when several threads fetch at
    // the same time.
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlCleanup> handle{curl_easy_init()};
    if (!handle) return std::unexpected("the download could not be set up");
    CURL* curl = handle.get();
    Transfer transfer{sink, progress, rules.max_bytes};
    std::array<char, CURL_ERROR_SIZE> error{};
    // One list governs the first address and the redirects alike: without allow_http, an https
    // address that redirects to plain http fails instead of being followed.
    const char* protocols = rules.allow_http ? "http,https" : "https";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Makes a status of 400 or above an error, so the body of an error page is not handed to the
    // sink as if it were the file.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, stall_seconds);
    // Less than one byte per second for 30 seconds ends the download. There is no limit on the
    // whole time, so a slow transfer that keeps moving may finish.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_seconds);
    // Refuses by the announced size before the body is read; the count in on_data covers a server
    // that announces none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(rules.max_bytes));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Harvelo");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // curl leaves progress reports off by default, and without them a hook could not cancel.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // The children's proxy serves this download too.
    if (const auto& proxy = detect_proxy()) curl_easy_setopt(curl, CURLOPT_PROXY, proxy->c_str());

    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) return {};
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return std::unexpected("the server answered " + std::to_string(status));
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected("cancelled");
    // Has to come before the general case, where on_data's refusal would read as a plain write
    // error.
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected("the file is larger than expected");
    }
    return std::unexpected(error[0] != '\0' ? std::string{error.data()}
                                            : std::string{curl_easy_strerror(code)});
}

// One write may take only part of the data: if 6 of 10 bytes go out, the loop goes round with the
// last 4. A result of 0 counts as failure, so the loop cannot spin.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const auto written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

struct EvpCleanup {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::expected<void, std::string> fetch_to_file(const std::string& url,
                                               const std::filesystem::path& file,
                                               const FetchRules& rules,
                                               const FetchProgressHook& progress) {
    // O_EXCL makes an existing file an error rather than overwriting it, so the unlink below
    // removes only a file this call created.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected("the download could not be written");
    bool write_failed = false;
    const Sink sink = [&](std::string_view data) { return !(write_failed = !write_all(fd, data)); };
    auto fetched = fetch(url, rules, sink, progress);
    if (::close(fd) != 0) write_failed = true;
    // A refused block has already made fetch fail, so this catches the write error that shows up
    // only at close.
    if (fetched && write_failed) fetched = std::unexpected("the download could not be written");
    if (!fetched) ::unlink(file.c_str());
    return fetched;
}

// The whole body is kept in memory, bounded by rules.max_bytes. Text received before a failure is
// dropped.
std::expected<std::string, std::string> fetch_text(const std::string& url,
                                                   const FetchRules& rules) {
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
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, EvpCleanup> context{EVP_MD_CTX_new()};
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    std::array<char, 65536> buffer;
    // Zero bytes means the end of the file; an interrupted read is tried again, and any other
    // error clears ok and ends the loop.
    for (ssize_t got = 0; ok && (got = ::read(fd, buffer.data(), buffer.size())) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        ok = got > 0 &&
             EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) == 1;
    }
    ::close(fd);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    // The high half of each byte comes first: 0xa3 becomes "a3". The 32 bytes of SHA-256 give 64
    // lowercase digits.
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0xf]);
    }
    return text;
}

}  // namespace harvelo
