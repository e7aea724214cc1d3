// The program's page scheme: answers the web view's requests with the embedded page files.

#include <memory>
#include <string>

#include "../page_lookup.hpp"
#include "glib_ptr.hpp"
#include "gtk_parts.hpp"

namespace harvelo::shell {
namespace {

// The body's bytes, which own the string they point into.
Owned<GBytes, g_bytes_unref> bytes_of(std::string body) {
    // The string goes on the heap because the bytes outlive this call. The free function gets
    // `owned`, the string object itself rather than its characters, and deletes it when the last
    // reference to the bytes is dropped.
    auto* owned = new std::string(std::move(body));
    return Owned<GBytes, g_bytes_unref>{g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        owned)};
}

// Ends the request with one complete response. The stream holds its own reference to the bytes and
// the response one to the stream, so the local references may go on return while WebKit still
// reads the body.
void finish(WebKitURISchemeRequest* request, int status, std::string_view content_type,
            std::string body) {
    const auto bytes = bytes_of(std::move(body));
    const ObjectRef<GInputStream> stream{g_memory_input_stream_new_from_bytes(bytes.get())};
    // The length comes from the bytes, since `body` has been moved from by now; "Not Found" gives
    // 9.
    const ObjectRef<WebKitURISchemeResponse> response{webkit_uri_scheme_response_new(
        stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get())))};
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    // The type is also sent as a header: without one the page's fetch sees no content type.
    const std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    Owned<SoupMessageHeaders, soup_message_headers_unref> headers{
        soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE)};
    soup_message_headers_replace(headers.get(), "Content-Type", type.c_str());
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Each path through here calls finish exactly once, so a missing or unreadable file still gets an
// answer.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& page = *static_cast<const PageFiles*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const auto match =
        find_page_file(path ? path : "", [&](std::string_view p) { return page.contains(p); });
    if (!match) {
        g_warning("page file not found: %s", webkit_uri_scheme_request_get_uri(request));
        finish(request, 404, "text/plain", "Not Found");
        return;
    }
    if (match->fallback) g_debug("page request %s answered with %s", path, match->path.c_str());
    // The dereference relies on the matched path being one that `page` contains.
    auto content = decompress(*page.find(match->path));
    if (!content) {
        g_warning("%s", content.error().c_str());
        finish(request, 500, "text/plain", "Internal Server Error");
        return;
    }
    // The type is worked out before the next call moves the content away.
    const auto type = content_type_for(match->path, *content);
    finish(request, 200, type, std::move(*content));
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const AppConfig& config,
                          const PageFiles& page) {
    // WebKit keeps only the bare pointer, with no destroy callback, so `page` must outlive every
    // request. The cast merely fits gpointer; serve reads it as const again.
    webkit_web_context_register_uri_scheme(context, std::string(config.page.scheme).c_str(), serve,
                                           const_cast<PageFiles*>(&page), nullptr);
}

}  // namespace harvelo::shell
