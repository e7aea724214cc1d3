#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace harvelo {

// Writes the access token of the service on `port` to "service-<port>.token" in the user's
// runtime folder (made private to the user), readable by the user alone (mode 0600), replacing
// the file of an earlier service on that port. Gives the file's path or why it was not written.
[[nodiscard]] std::expected<std::filesystem::path, std::string> write_token_file(
    std::uint16_t port, std::string_view token);

}  // namespace harvelo
