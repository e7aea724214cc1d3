// The desktop notification at the end of a batch, sent through the GtkApplication: GLib hands it
// to the desktop's notification service on the session bus. It is sent only while the user looks
// elsewhere; its default action raises the window.

#include <string>

#include "glib_ptr.hpp"
#include "gtk_parts.hpp"

namespace harvelo::shell {
namespace {

constexpr const char* show_window_action = "show-window";
// One notification at a time: a new batch's replaces the last one still shown.
constexpr const char* batch_notification_id = "batch-finished";

void on_show_window(GSimpleAction*, GVariant*, gpointer app) {
    GList* windows = gtk_application_get_windows(GTK_APPLICATION(app));
    if (windows) gtk_window_present(GTK_WINDOW(windows->data));
}

}  // namespace

void add_show_window_action(GtkApplication* app) {
    const ObjectRef<GSimpleAction> action{g_simple_action_new(show_window_action, nullptr)};
    g_signal_connect(action.get(), "activate", G_CALLBACK(on_show_window), app);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
}

bool notify_batch_finished(GtkWindow* window, const std::string& title,
                           const BatchOutcome& outcome) {
    GtkApplication* app = gtk_window_get_application(window);
    if (!app || gtk_window_is_active(window)) return false;
    const ObjectRef<GNotification> notification{g_notification_new(title.c_str())};
    g_notification_set_body(notification.get(), batch_finished_text(outcome).c_str());
    g_notification_set_default_action(notification.get(),
                                      (std::string("app.") + show_window_action).c_str());
    g_application_send_notification(G_APPLICATION(app), batch_notification_id, notification.get());
    return true;
}

}  // namespace harvelo::shell
