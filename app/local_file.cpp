/*
 * Checks chosen paths before they are offered to the page, and writes a file's description as
 * JSON. The UTF-8 test comes first, so that the later error texts, which quote the path, are valid
 * text as well.
 */
#include "local_file.hpp"

#include <filesystem>
#include <system_error>

#include "base/json.hpp"
#include "url/utf8.hpp"

namespace harvelo {

std::expected<LocalFile, std::string> describe_local_file(std::string_view path) {
    if (!is_valid_utf8(path)) return std::unexpected("the file's path is not valid UTF-8");
    const std::filesystem::path file(path);
    if (!file.is_absolute()) return std::unexpected("the file's path is not absolute");
    std::error_code error;
    // With `error` passed, a missing file gives false instead of an exception.
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::unexpected("not a regular file: " + file.string());
    }
    // The file may vanish after the test above, hence the second check. For a symbolic link the
    // size is the target's, but the name is the link's own.
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::unexpected("cannot read the size of " + file.string());
    return LocalFile{file.string(), file.filename().string(), size};
}

std::expected<std::string, std::string> describe_local_folder(std::string_view path) {
    if (!is_valid_utf8(path)) return std::unexpected("the folder's path is not valid UTF-8");
    const std::filesystem::path folder(path);
    if (!folder.is_absolute()) return std::unexpected("the folder's path is not absolute");
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return std::unexpected("not a folder: " + folder.string());
    }
    return folder.string();
}

std::string local_file_json(const LocalFile& file) {
    return dump_json({{"name", file.name}, {"path", file.path}, {"size", file.size}});
}

}  // namespace harvelo
