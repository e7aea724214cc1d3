#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tools/release_fetch.hpp"

namespace harvelo {

// Where the latest release of Deno comes from, and where it goes.
struct DenoRelease {
    std::string base_url;  // the folder of the release's files, without the final "/"
    bool allow_http = false;
    std::string asset;  // the zip for this machine: "deno-x86_64-unknown-linux-gnu.zip"...
    std::filesystem::path target;
};

// The release zip for a machine of architecture `machine` (as uname tells it): x86_64 and
// aarch64 (or arm64); nothing for any other.
std::optional<std::string> deno_asset(std::string_view machine);

// Deno's latest release over HTTPS, or the address in HARVELO_DENO_RELEASE_URL (for tests only;
// plain HTTP allowed there); the zip for this machine, installed as deno in `tools_dir`. The
// message for the user on a machine Deno publishes no build for.
std::expected<DenoRelease, std::string> latest_deno_release(const std::filesystem::path& tools_dir);

// The SHA-256 that a release's "<asset>.sha256sum" file gives for `name`: a line
// "<64 hex digits>  <name>" as sha256sum writes it, or the bare digest; in lowercase. Nothing
// when it gives none.
std::optional<std::string> published_deno_sha256(std::string_view text, std::string_view name);

// Downloads the release's sum and its zip into `zip`, handing `progress` how far the zip's
// download has come, and checks the zip against its published sum; the message for the user
// when any of it fails. Blocks: run it away from the threads that serve connections.
[[nodiscard]] std::expected<void, std::string> download_checked_deno(
    const DenoRelease& release, const std::filesystem::path& zip,
    const FetchProgressHook& progress);

// Takes the deno program out of the checked zip into `file`, made executable (0755); a deno of
// more than 512 MiB (Deno's largest build unpacks to about 130 MiB) is refused as soon as that much
// of it is written. Blocks.
[[nodiscard]] std::expected<void, std::string> unpack_deno(const std::filesystem::path& zip,
                                                           const std::filesystem::path& file);

// Puts the checked program in place as the user's Deno at `target`, replacing any earlier one at
// once. Blocks.
[[nodiscard]] std::expected<void, std::string> install_deno(const std::filesystem::path& file,
                                                            const std::filesystem::path& target);

}  // namespace harvelo
