// Files dropped on the window. The window, not the web view, is the drop target: WebKit would
// otherwise open a dropped file in place of the page. Each local file of a drop goes to the
// program's page, in the drop's order, as the event described in app/bridge.hpp.

#include "dropped_files.hpp"
#include "glib_ptr.hpp"
#include "gtk_parts.hpp"

namespace harvelo::shell {
namespace {

// GTK asks for the drop's data and finishes the drop itself (GTK_DEST_DEFAULT_ALL).
void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                           guint, gpointer target_data) {
    const auto& target = *static_cast<BridgeTarget*>(target_data);
    const char* page = webkit_web_view_get_uri(target.view);
    if (!is_own_page(*target.config, page ? page : "")) return;
    const Owned<gchar*, g_strfreev> uris{gtk_selection_data_get_uris(data)};
    const auto files = local_files(uris.get());
    if (files.empty()) return;
    // One script for the whole drop keeps the events in the drop's order.
    const auto script = file_drop_script(files);
    webkit_web_view_evaluate_javascript(target.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

}  // namespace

void hand_file_drops_to_page(BridgeTarget* target) {
    gtk_drag_dest_unset(GTK_WIDGET(target->view));
    GtkWidget* window = GTK_WIDGET(target->window);
    gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(window);
    g_signal_connect(window, "drag-data-received", G_CALLBACK(on_drag_data_received), target);
}

}  // namespace harvelo::shell
