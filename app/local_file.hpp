#pragma once

// A file on the user's disk that the page has converted where it lies, without uploading it:
// what the shell hands the page after its open dialog or a file dropped on the window.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace harvelo {

struct LocalFile {
    std::string path;     // absolute, UTF-8
    std::string name;     // the path's last component, shown to the user
    std::uintmax_t size;  // in bytes, when the file was chosen
};

// The regular file at `path` (symbolic links followed) as the page sees it. The path must be
// absolute and valid UTF-8, since it travels to the page and on to the service as text. The
// error says why the file cannot be offered.
[[nodiscard]] std::expected<LocalFile, std::string> describe_local_file(std::string_view path);

// The folder at `path` (symbolic links followed) as the page sees it: its path, which must be
// absolute and valid UTF-8. The error says why the folder cannot be offered.
[[nodiscard]] std::expected<std::string, std::string> describe_local_folder(std::string_view path);

// {"name": ..., "path": ..., "size": ...} as JSON text.
std::string local_file_json(const LocalFile& file);

}  // namespace harvelo
