#include "settings/cookies_file.hpp"

#include <fstream>
#include <string_view>

#include "base/atomic_file.hpp"
#include "sys/private_dir.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

// A browser's whole cookie jar exported is well under this.
constexpr std::uintmax_t max_cookies_bytes = 16 * 1024 * 1024;

std::unexpected<SettingsRefusal> refuse(std::string message) {
    return std::unexpected(SettingsRefusal{"cookiesFile", std::move(message)});
}

bool has_cookies_header(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text.starts_with("# Netscape HTTP Cookie File") ||
           text.starts_with("# HTTP Cookie File");
}

}  // namespace

std::expected<void, SettingsRefusal> copy_cookies_file(const fs::path& original,
                                                       const fs::path& copy) {
    std::error_code ec;
    const auto size = fs::file_size(original, ec);
    if (ec || !fs::is_regular_file(original, ec)) {
        return refuse("The cookies file cannot be read: " + original.string());
    }
    if (size > max_cookies_bytes) return refuse("The cookies file is too large to be cookies.");
    std::ifstream in{original, std::ios::binary};
    std::string text(size, '\0');
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(size))) {
        return refuse("The cookies file cannot be read: " + original.string());
    }
    if (!has_cookies_header(text)) {
        return refuse(
            "This is not a cookies file in the Netscape format (its first line should be "
            "\"# Netscape HTTP Cookie File\").");
    }
    fs::create_directories(copy.parent_path().parent_path(), ec);
    if (!ensure_private_dir(copy.parent_path()) || !replace_file(copy, text, true)) {
        return refuse("The cookies could not be copied to " + copy.parent_path().string());
    }
    return {};
}

}  // namespace harvelo
