#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace harvelo {

// The longest a file name made by `safe_file_name` may be, in bytes of UTF-8: below the 255
// bytes most file systems allow, with room for the suffix a save dialog or a browser adds to
// keep two files apart ("name (1).mp3").
inline constexpr std::size_t max_file_name_bytes = 200;

// `stem.extension` made fit to be a file's name on every common file system, for a stem that
// comes from outside (a file's own name, a video's title): invalid UTF-8 becomes U+FFFD; each of
// / \ : * ? " < > | becomes '_' and each control character (C0, DEL, C1) a space; the marks
// and controls of text direction (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) go;
// runs of spaces become one; dots and spaces go from both ends, dashes from the start; a name
// that Windows reserves for a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any case, alone or
// before a dot) gets '_' after it; the whole name is cut to `max_file_name_bytes` at a character
// boundary. Any script is kept as it is. Nothing when no stem is left, or only underscores, spaces
// and dots (a stem of forbidden characters only). `extension` is one of the program's own, such as
// "mp3".
std::optional<std::string> safe_file_name(std::string_view stem, std::string_view extension);

// A file name without its extension, which follows the last dot unless that dot leads the name:
// "a.b.wav" -> "a.b", "Song" -> "Song", ".wav" -> ".wav".
std::string_view name_stem(std::string_view file_name);

}  // namespace harvelo
