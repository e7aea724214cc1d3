#pragma once

#include "http/request.hpp"
#include "state/service_context.hpp"

namespace harvelo {

// GET /download/{id}: the staged file as an attachment, streamed from disk; the registration
// stays, so the file can be fetched again until it expires.
boost::asio::awaitable<http::Response> get_download(SharedContext context, http::Request& request);

// POST /save with the JSON body {"downloadId": ..., "path": ...}: moves the staged file to the
// chosen path (with the staged file's extension when the path has none) and ends its
// registration. When the folder cannot be made or the move fails, the file stays staged under
// the same id and expiry, so that it can be saved elsewhere; a full or unwritable destination is
// named as such in the answer. With {"downloadId": ..., "toFolder": true} the file goes into the
// folder files are saved to (the setting "saveFolder", else the user's Music folder, Videos for a
// video) under its own name, or "name (2)", "name (3)"... when that is taken: no file is ever
// replaced. Either way the answer is {"path": <where it went>, "saved": true}, and the saved file
// is recorded in the history with what it was made from.
boost::asio::awaitable<http::Response> save_download(SharedContext context, http::Request& request);

}  // namespace harvelo
