/*
 * Copies a cookies file the user names into a private place of the service's own. The original is
 * read whole and its opening text checked before the target folder is touched, so a file refused
 * by those checks leaves an earlier copy as it was. Each failure comes back as a refusal under one
 * key, with text fit to show the user.
 */
#include "settings/cookies_file.hpp"

#include <string_view>

#include "base/atomic_file.hpp"
#include "sys/opened_file.hpp"
#include "sys/private_dir.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

// A browser's whole cookie jar exported is well under this.
constexpr std::uint64_t max_cookies_bytes = 16 * 1024 * 1024;

std::unexpected<SettingsRefusal> refuse(std::string message) {
    return std::unexpected(SettingsRefusal{"cookiesFile", std::move(message)});
}

std::string refusal_text(OpenFailure failure, const fs::path& original) {
    switch (failure) {
        case OpenFailure::not_regular:
            return "The cookies file must be a regular file, not a folder, a pipe or a link: " +
                   original.string();
        case OpenFailure::too_large:
            return "The cookies file is too large to be cookies.";
        default:
            return "The cookies file cannot be read: " + original.string();
    }
}

bool has_cookies_header(std::string_view text) {
    // Drops a UTF-8 byte order mark, which would keep a good header from being found at the start.
    // Only this view is shortened: the copy keeps the mark.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text.starts_with("# Netscape HTTP Cookie File") ||
           text.starts_with("# HTTP Cookie File");
}

}  // namespace

std::expected<void, SettingsRefusal> copy_cookies_file(const fs::path& original,
                                                       const fs::path& copy) {
    // Opened without following a link and without waiting, and checked once open: a pipe or a
    // link put at the path is refused, never read.
    const auto read = read_regular_file(original, Links::refuse, max_cookies_bytes);
    if (!read) return refuse(refusal_text(read.error(), original));
    const auto& text = *read;
    if (!has_cookies_header(text)) {
        return refuse(
            "This is not a cookies file in the Netscape format (its first line should be "
            "\"# Netscape HTTP Cookie File\").");
    }
    std::error_code ec;
    // Makes the levels above the private folder. The error is not looked at, since the two steps
    // below decide the outcome.
    fs::create_directories(copy.parent_path().parent_path(), ec);
    if (!ensure_private_dir(copy.parent_path()) || !replace_file(copy, text, true)) {
        return refuse("The cookies could not be copied to " + copy.parent_path().string());
    }
    return {};
}

}  // namespace harvelo
