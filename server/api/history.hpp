#pragma once

#include <boost/asio/awaitable.hpp>

#include "http/request.hpp"
#include "http/response.hpp"
#include "state/service_context.hpp"

namespace harvelo {

// GET /history: {"entries":[{"id","source","title","format","path","size","duration","savedAt"}]},
// the saved files newest first, at most the newest `HistoryStore::max_entries`. `q` keeps those
// whose title contains it (ignoring ASCII case); `source` those saved from exactly that link or
// file name.
boost::asio::awaitable<http::Response> get_history(SharedContext context, http::Request& request);

// DELETE /history/{id}: {"removed":true}, or 404 for an id the history does not hold.
boost::asio::awaitable<http::Response> delete_history_entry(SharedContext context,
                                                            http::Request& request);

}  // namespace harvelo
