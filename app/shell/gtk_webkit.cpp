// The program's window on GTK 3 and WebKitGTK 4.1: its whole content is a web view showing the
// embedded page.

#include <string>
#include <string_view>
#include <utility>

#include "glib_ptr.hpp"
#include "gtk_parts.hpp"
#include "storage_paths.hpp"

namespace harvelo::shell {
namespace {

// A web context whose storage (web storage included) survives restarts under the XDG folders.
ObjectRef<WebKitWebContext> new_web_context(const StoragePaths& paths) {
    const ObjectRef<WebKitWebsiteDataManager> data{
        webkit_website_data_manager_new("base-data-directory", paths.data.c_str(),
                                        "base-cache-directory", paths.cache.c_str(), nullptr)};
    return ObjectRef<WebKitWebContext>{
        webkit_web_context_new_with_website_data_manager(data.get())};
}

// Centred, resizable and decorated, with a fixed title and a minimum size. GTK's title is set
// once: the page's document title is never copied to it.
GtkWindow* new_window(const WindowConfig& config) {
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, std::string(config.title).c_str());
    gtk_window_set_role(window, std::string(config.label).c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, TRUE);
    gtk_window_set_decorated(window, TRUE);
    return window;
}

// WebKit's default settings already match the program's: scripts on, no developer tools, no
// zoom shortcuts (WebKitGTK binds none of its own).
WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* manager,
                            bool automation) {
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", manager,
                                        "is-controlled-by-automation", automation, nullptr));
}

WebKitWebView* hand_over_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<AutomationTarget*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const auto& target = *static_cast<AutomationTarget*>(data);
    const Owned<WebKitApplicationInfo, webkit_application_info_unref> info{
        webkit_application_info_new()};
    webkit_application_info_set_name(info.get(),
                                     std::string(target.config->identity.product_name).c_str());
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), data);
}

// WebKitWebDriver drives the window's own web view instead of opening a new one.
void allow_automation(WebKitWebContext* context, AutomationTarget* target) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), target);
}

// A load of the program's page has ended (after a failure too, WebKit ends every load this way):
// the first one is told to the target.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto& target = *static_cast<PageLoadTarget*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    const std::string page_origin = std::string(target.config->page.origin) + "/";
    if (uri == nullptr || !std::string_view(uri).starts_with(page_origin)) return;
    if (auto loaded = std::exchange(target.on_loaded, nullptr)) loaded();
}

// The window and the web view that fills it, alive while the event loop runs. GTK owns the
// window, the window its view, and the view its context and content manager; the references
// here are released once the window is set up.
struct WindowParts {
    GtkWindow* window;
    WebKitWebView* view;
    ObjectRef<WebKitUserContentManager> manager;
    ObjectRef<WebKitWebContext> context;
};

// The page's close request closes the window.
WindowParts build_window(const AppConfig& config, const PageFiles& page, bool automation) {
    auto context = new_web_context(storage_paths(config.storage_folder));
    register_page_scheme(context.get(), config, page);
    ObjectRef<WebKitUserContentManager> manager{webkit_user_content_manager_new()};
    WebKitWebView* view = new_web_view(context.get(), manager.get(), automation);
    GtkWindow* window = new_window(config.window);
    paint_background(window, view, config.window.background);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    return {window, view, std::move(manager), std::move(context)};
}

}  // namespace

GtkWindow* open_window(GtkApplication* app, const AppConfig& config, const PageFiles& page,
                       bool automation, std::function<void()> on_page_loaded,
                       WindowTargets& targets) {
    const auto parts = build_window(config, page, automation);
    gtk_window_set_application(parts.window, app);
    targets.automation = {&config, parts.view};
    if (automation) allow_automation(parts.context.get(), &targets.automation);
    targets.bridge = {&config, parts.view, parts.window};
    install_bridge(parts.manager.get(), &targets.bridge);
    targets.page_load = {&config, std::move(on_page_loaded)};
    g_signal_connect(parts.view, "load-changed", G_CALLBACK(on_load_changed), &targets.page_load);
    hand_file_drops_to_page(&targets.bridge);
    webkit_web_view_load_uri(parts.view, std::string(config.page.start_url).c_str());
    gtk_widget_show_all(GTK_WIDGET(parts.window));
    return parts.window;
}

}  // namespace harvelo::shell
