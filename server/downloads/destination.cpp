/*
 * Works out the path a finished file is saved to and the name it is offered under. Nothing is
 * written here: save_destination only asks the file system whether a path is a folder.
 */
#include "downloads/destination.hpp"

#include <optional>
#include <string_view>

#include "url/utf8.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

// The extension of a last path component: what follows its last dot, unless that dot is the
// first character. May be empty ("name.").
std::optional<std::string> extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string{name.substr(dot + 1)};
}

}  // namespace

std::expected<std::filesystem::path, std::string> save_destination(
    const std::filesystem::path& chosen, const std::filesystem::path& staged) {
    if (!chosen.is_absolute()) {
        return std::unexpected("The path to save to must be a full path, from the root folder.");
    }
    const std::string last = chosen.filename().native();
    auto destination = chosen;
    const auto staged_extension = extension_of(staged.filename().native());
    // "song." has an empty extension, not a missing one, so it stays as chosen.
    if (staged_extension && !extension_of(last)) {
        destination = chosen.parent_path() / (last + "." + *staged_extension);
    }
    // With an error code, is_directory answers false for a missing path instead of throwing.
    std::error_code ec;
    // `last` is tested, not the new name: "/music/" would already have become "/music/.mp3".
    if (last.empty() || last == "." || last == ".." || fs::is_directory(chosen, ec) ||
        fs::is_directory(destination, ec)) {
        return std::unexpected(
            "The path to save to names a folder: give the name of the file to save as well.");
    }
    return destination;
}

std::string download_file_name(const std::filesystem::path& staged) {
    std::string name = to_valid_utf8(staged.filename().native());
    if (name.empty()) return "download";
    for (char& c : name) {
        // As a signed char, a byte of a multi-byte character would be negative and pass for a
        // control character.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) c = '_';
    }
    return name;
}

}  // namespace harvelo
