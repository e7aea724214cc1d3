#include "downloads/destination.hpp"

#include <optional>
#include <string_view>

#include "url/utf8.hpp"

namespace harvelo {
namespace {

// The extension of a last path component: what follows its last dot, unless that dot is the
// first character. May be empty ("name.").
std::optional<std::string> extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string{name.substr(dot + 1)};
}

}  // namespace

std::filesystem::path save_destination(const std::filesystem::path& chosen,
                                       const std::filesystem::path& staged) {
    const auto staged_extension = extension_of(staged.filename().native());
    if (!staged_extension) return chosen;
    const std::string last = chosen.filename().native();
    if (last.empty() || last == "." || last == "..") {
        const auto folder = last.empty() ? chosen : chosen / "";
        return folder / ("download." + *staged_extension);
    }
    if (extension_of(last)) return chosen;
    return chosen.parent_path() / (last + "." + *staged_extension);
}

std::string download_file_name(const std::filesystem::path& staged) {
    std::string name = to_valid_utf8(staged.filename().native());
    if (name.empty()) return "download";
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) c = '_';
    }
    return name;
}

}  // namespace harvelo
