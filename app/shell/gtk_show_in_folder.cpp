// "Show in folder": the desktop's file manager is asked over the session bus to show the file
// (org.freedesktop.FileManager1, which a file manager owns or the bus starts); when no file
// manager answers there, the file's folder is opened with the desktop's default handler for
// folders. Both steps are asynchronous, so the window never waits on them.

#include <filesystem>
#include <memory>
#include <string>

#include "glib_ptr.hpp"
#include "gtk_parts.hpp"

namespace harvelo::shell {
namespace {

constexpr const char* file_manager_name = "org.freedesktop.FileManager1";
constexpr const char* file_manager_path = "/org/freedesktop/FileManager1";

// A request on its way, owned by the callback that ends it.
struct ShowRequest {
    std::string folder_uri;
    ShownDone done;
};

std::string uri_of(const std::filesystem::path& path) {
    const OwnedString uri{g_filename_to_uri(path.c_str(), nullptr, nullptr)};
    return uri ? uri.get() : std::string();
}

void on_folder_opened(GObject*, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<ShowRequest> request{static_cast<ShowRequest*>(data)};
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) {
        request->done({});
        return;
    }
    const Owned<GError, g_error_free> owned_error{error};
    request->done(std::unexpected("no file manager could show the file: " +
                                  std::string(error ? error->message : "unknown error")));
}

void open_folder(std::unique_ptr<ShowRequest> request) {
    const ObjectRef<GdkAppLaunchContext> context{
        gdk_display_get_app_launch_context(gdk_display_get_default())};
    const auto uri = request->folder_uri;
    g_app_info_launch_default_for_uri_async(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()),
                                            nullptr, on_folder_opened, request.release());
}

void on_file_manager_answered(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ShowRequest> request{static_cast<ShowRequest*>(data)};
    GError* error = nullptr;
    const Owned<GVariant, g_variant_unref> reply{
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error)};
    const Owned<GError, g_error_free> owned_error{error};
    if (reply) {
        request->done({});
    } else {
        open_folder(std::move(request));
    }
}

}  // namespace

void show_in_folder(GtkApplication* app, const std::string& path, ShownDone done) {
    const std::filesystem::path file(path);
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        done(std::unexpected("no such file: " + path));
        return;
    }
    auto request = std::make_unique<ShowRequest>(uri_of(file.parent_path()), std::move(done));
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app));
    if (!bus) {
        open_folder(std::move(request));
        return;
    }
    const auto file_uri = uri_of(file);
    const gchar* const uris[] = {file_uri.c_str(), nullptr};
    g_dbus_connection_call(bus, file_manager_name, file_manager_path, file_manager_name,
                           "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_file_manager_answered,
                           request.release());
}

}  // namespace harvelo::shell
