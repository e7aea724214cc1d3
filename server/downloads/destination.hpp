#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace harvelo {

// Where a staged file is saved when the user chose `chosen`: a last component without an
// extension gets the staged file's extension ("song" -> "song.mp3", ".profile" ->
// ".profile.mp3"); a chosen extension is kept, even when it differs. Refused, with the sentence
// the user reads, when `chosen` is not absolute (it would be read from the service's working
// folder) or names a folder: one ending in "/", "." or "..", or one that exists, before or after
// the extension is added. A file is never saved inside a folder under a name the user did not
// give.
[[nodiscard]] std::expected<std::filesystem::path, std::string> save_destination(
    const std::filesystem::path& chosen, const std::filesystem::path& staged);

// The name under which a staged file is offered for download: its last component with invalid
// UTF-8 replaced and control characters a header cannot carry replaced by '_', or "download".
std::string download_file_name(const std::filesystem::path& staged);

}  // namespace harvelo
