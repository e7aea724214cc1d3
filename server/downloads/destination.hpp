#pragma once

#include <filesystem>

namespace harvelo {

// Where a staged file is saved when the user chose `chosen`: a last component without an
// extension gets the staged file's extension ("song" -> "song.mp3", ".profile" ->
// ".profile.mp3"), a path without a last component gets "download" with it; a chosen extension
// is kept, even when it differs.
std::filesystem::path save_destination(const std::filesystem::path& chosen,
                                       const std::filesystem::path& staged);

// The name under which a staged file is offered for download: its last component with invalid
// UTF-8 replaced and control characters a header cannot carry replaced by '_', or "download".
std::string download_file_name(const std::filesystem::path& staged);

}  // namespace harvelo
