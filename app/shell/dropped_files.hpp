#pragma once

// What a drop on the window names, read with GLib only (no display needed, so tests can run it).

#include <glib.h>

#include <vector>

#include "../local_file.hpp"

namespace harvelo::shell {

// The files of `uris` (a drop's text/uri-list, null-terminated, may be null) that are files of
// this machine the page can be given, in the list's order: file:// URIs without a host or with
// "localhost", decoded with g_filename_from_uri, naming regular files with absolute UTF-8 paths.
std::vector<LocalFile> local_files(const gchar* const* uris);

}  // namespace harvelo::shell
