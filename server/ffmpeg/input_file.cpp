/*
 * Carries an open descriptor inside an ordinary path: the number is written into the path's text
 * and read back when that path becomes an ffmpeg input.
 */
#include "ffmpeg/input_file.hpp"

#include <charconv>
#include <string>
#include <string_view>

namespace harvelo {
namespace {

constexpr std::string_view descriptor_folder = "/dev/fd/";

// The descriptor a path made by opened_file_path names.
std::optional<int> opened_descriptor(const std::filesystem::path& path) {
    const std::string_view text = path.native();
    if (!text.starts_with(descriptor_folder)) return std::nullopt;
    const auto digits = text.substr(descriptor_folder.size());
    int fd = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    // The number must fill the rest: "/dev/fd/7" gives 7, but "/dev/fd/7/x" or one too large for
    // int gives nothing.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return fd;
}

}  // namespace

std::filesystem::path opened_file_path(int fd) {
    return std::string{descriptor_folder} + std::to_string(fd);
}

void add_file_input(Command& command, const std::filesystem::path& path) {
    // Holds one descriptor per command: a later such input replaces the number.
    if (const auto fd = opened_descriptor(path)) command.kept_fd = *fd;
    command.arg("-i").arg("file:" + path.string());
}

}  // namespace harvelo
