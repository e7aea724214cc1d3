#pragma once

// What a drop on the window names, read with GLib only (no display needed, so tests can run it).

#include <glib.h>

#include <optional>

#include "../local_file.hpp"

namespace harvelo::shell {

// The first file of `uris` (a drop's text/uri-list, null-terminated, may be null) that is a
// file of this machine the page can be given: a file:// URI without a host or with "localhost",
// decoded with g_filename_from_uri, naming a regular file with an absolute UTF-8 path.
std::optional<LocalFile> first_local_file(const gchar* const* uris);

}  // namespace harvelo::shell
