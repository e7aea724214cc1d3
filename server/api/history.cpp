/*
 * Lists the saved files as JSON and removes single entries. Both routes turn their text input into
 * checked values first, so a malformed query or id is answered without asking the store. The
 * store's calls then run through run_blocking, and the coroutine waits for each before it builds
 * its answer. That wait is what lets the lambdas hold references to the coroutine's locals.
 */
#include "api/history.hpp"

#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>

#include "lifecycle/blocking_work.hpp"
#include "url/form_urlencoded.hpp"

namespace harvelo {
namespace {

using http::bhttp::status;
using nlohmann::json;

struct HistoryQuery {
    std::string title;
    std::string source;
};

// The optional parameters `q` and `source`; either given twice is refused.
std::expected<HistoryQuery, http::Response> history_query(std::string_view query) {
    // Both fields stay empty when their parameter is absent, so `q=` gives the same result as no
    // `q`.
    HistoryQuery found;
    bool seen_title = false;
    bool seen_source = false;
    for (auto& [name, value] : parse_form_urlencoded(query)) {
        bool* seen = name == "q" ? &seen_title : name == "source" ? &seen_source : nullptr;
        // Other names are skipped, even when repeated: `q=a&x=1&x=2` passes, while `q=a&q=b` is
        // refused.
        if (seen == nullptr) continue;
        if (*seen) {
            return std::unexpected(http::text_response(
                status::bad_request, "The query gives the parameter \"" + name + "\" twice"));
        }
        *seen = true;
        (name == "q" ? found.title : found.source) = std::move(value);
    }
    return found;
}

json entry_json(const HistoryEntry& entry) {
    const auto& file = entry.file;
    return {{"id", entry.id},
            {"source", file.source},
            {"title", file.title},
            {"format", file.format},
            {"path", file.path},
            {"size", file.size},
            {"duration", file.duration ? json(*file.duration) : json(nullptr)},
            {"savedAt", entry.saved_at}};
}

// A history id: a positive decimal number, nothing else.
std::optional<std::int64_t> parse_id(std::string_view text) {
    std::int64_t id = 0;
    // Overflow and a missing number come back in `error`. The check of `end` refuses text such as
    // "12a", of which from_chars would read just the 12.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc{} || end != text.data() + text.size() || id <= 0) return std::nullopt;
    return id;
}

}  // namespace

boost::asio::awaitable<http::Response> get_history(SharedContext context, http::Request& request) {
    auto query = history_query(request.query);
    if (!query) co_return std::move(query.error());
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto read = [&context, &query] {
        return context->history.entries(query->title, query->source);
    };
    const auto entries = co_await run_blocking(std::move(read));
    auto list = json::array();
    for (const auto& entry : entries) list.push_back(entry_json(entry));
    co_return http::json_response(status::ok, {{"entries", std::move(list)}});
}

boost::asio::awaitable<http::Response> delete_history_entry(SharedContext context,
                                                            http::Request& request) {
    const auto id = parse_id(request.params.at(0));
    // A malformed id gets the same answer as a well-formed one the store does not hold.
    if (!id) co_return http::error_response(404, "History entry not found.");
    auto remove = [&context, id = *id] { return context->history.remove(id); };
    const bool removed = co_await run_blocking(std::move(remove));
    if (!removed) co_return http::error_response(404, "History entry not found.");
    co_return http::json_response(status::ok, {{"removed", true}});
}

}  // namespace harvelo
