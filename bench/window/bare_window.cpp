// The benchmark's bare window: GTK 3 and WebKitGTK showing a page folder through a scheme of
// its own, with nothing else: no bridge, no service, no storage settings.
//
// Usage: harvelo-bare-window <page folder>

#include <webkit2/webkit2.h>

#include <string>

namespace {

void serve(WebKitURISchemeRequest* request, gpointer folder) {
    const std::string path =
        static_cast<const char*>(folder) + std::string(webkit_uri_scheme_request_get_path(request));
    gchar* content = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &content, &size, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    gchar* guessed =
        g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(content), size, nullptr);
    gchar* type = g_content_type_get_mime_type(guessed);
    GInputStream* stream = g_memory_input_stream_new_from_data(content, size, g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type);
    g_object_unref(stream);
    g_free(type);
    g_free(guessed);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !gtk_init_check(nullptr, nullptr)) return 2;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, argv[1], nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
