/*
 * Fetches, checks, unpacks and installs the latest Deno in separate steps. latest_deno_release
 * chooses the address, the zip and the target; its result feeds download_checked_deno, whose zip
 * goes to unpack_deno, whose file goes to install_deno. That order matters, because the digest is
 * compared only in the download step and the later steps take their input as already checked. The
 * target is touched only in the last step, which is why the messages of the three working steps
 * can end by saying that nothing was changed.
 */
#include "tools/deno_update.hpp"

#include <sys/utsname.h>

#include <cstdlib>

#include "base/text.hpp"
#include "downloads/move_file.hpp"
#include "tools/ytdlp_update.hpp"
#include "tools/zip_entry.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

constexpr auto official_release = "https://github.com/denoland/deno/releases/latest/download";
// 512 shifted left by 20 bits is 536870912 bytes, or 512 MiB.
constexpr std::uint64_t max_release_bytes = 512ull << 20;
// Deno's largest build so far unpacks to about 130 MiB: a zip whose deno is larger is not Deno.
constexpr std::uint64_t max_unpacked_bytes = 512ull << 20;
constexpr std::uint64_t max_sum_bytes = 64ull << 10;
constexpr auto unchanged = "; nothing was changed.";

bool is_sha256(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == text.npos;
}

}  // namespace

std::optional<std::string> deno_asset(std::string_view machine) {
    if (machine == "x86_64") return "deno-x86_64-unknown-linux-gnu.zip";
    if (machine == "aarch64" || machine == "arm64") return "deno-aarch64-unknown-linux-gnu.zip";
    return std::nullopt;
}

std::expected<DenoRelease, std::string> latest_deno_release(const fs::path& tools_dir) {
    utsname names{};
    // A failing uname is treated like an unknown architecture, so both end in the same message.
    const auto asset = ::uname(&names) == 0 ? deno_asset(names.machine) : std::nullopt;
    if (!asset) return std::unexpected("Deno publishes no build for this machine.");
    DenoRelease release{official_release, false, *asset, tools_dir / "deno"};
    // A variable that is set but empty counts as unset. Plain HTTP is allowed only together with a
    // replaced address.
    if (const char* address = std::getenv("HARVELO_DENO_RELEASE_URL");
        address != nullptr && *address != '\0') {
        release.base_url = address;
        release.allow_http = true;
    }
    return release;
}

std::optional<std::string> published_deno_sha256(std::string_view text, std::string_view name) {
    // The whole trimmed text must be 64 hex digits to count as a bare digest. A line that also
    // carries a file name is longer, so it falls through to the search by name.
    if (const auto bare = trim(text); is_sha256(bare)) return ascii_lowercase(bare);
    return published_sha256(text, name);
}

std::expected<void, std::string> download_checked_deno(const DenoRelease& release,
                                                       const fs::path& zip,
                                                       const FetchProgressHook& progress) {
    const FetchRules sum_rules{max_sum_bytes, release.allow_http};
    // The small sum file comes first, so a release without a usable sum fails before the large zip
    // is fetched.
    const auto sum = fetch_text(release.base_url + "/" + release.asset + ".sha256sum", sum_rules);
    if (!sum) {
        return std::unexpected("Could not download Deno's SHA-256 sum: " + sum.error() + unchanged);
    }
    const auto expected = published_deno_sha256(*sum, release.asset);
    if (!expected) {
        return std::unexpected("The release lists no SHA-256 sum for " + release.asset + unchanged);
    }
    const FetchRules zip_rules{max_release_bytes, release.allow_http};
    const auto fetched =
        fetch_to_file(release.base_url + "/" + release.asset, zip, zip_rules, progress);
    if (!fetched)
        return std::unexpected("The Deno download failed: " + fetched.error() + unchanged);
    // On a mismatch the rejected zip is left at its path; the caller must go by the result and not
    // by the file's presence.
    if (sha256_of_file(zip) != expected) {
        return std::unexpected(std::string{"The downloaded Deno does not match its published "
                                           "SHA-256 sum"} +
                               unchanged);
    }
    return {};
}

std::expected<void, std::string> unpack_deno(const fs::path& zip, const fs::path& file) {
    auto unpacked = unpack_zip_entry(zip, "deno", file, max_unpacked_bytes);
    std::error_code ec;
    if (unpacked) fs::permissions(file, fs::perms{0755}, ec);
    // A failure to set the mode is folded into the unpacking result, so both kinds share the
    // message below. The unpacked file may then still exist.
    if (unpacked && ec) unpacked = std::unexpected(ec.message());
    if (!unpacked) {
        return std::unexpected("The downloaded Deno could not be unpacked: " + unpacked.error() +
                               unchanged);
    }
    return {};
}

std::expected<void, std::string> install_deno(const fs::path& file, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // The move is skipped when the folder could not be made, which keeps the first error as the
    // one reported.
    if (!ec) {
        if (auto moved = move_file(file, target); !moved) ec = moved.error();
    }
    if (ec) return std::unexpected("Could not install Deno: " + ec.message() + unchanged);
    return {};
}

}  // namespace harvelo
