// The program's look on GTK: dark widgets, the page's background behind the page, and the
// program's icon.

#include <array>
#include <string>
#include <vector>

#include "glib_ptr.hpp"
#include "gtk_parts.hpp"

namespace harvelo::shell {
namespace {

// The sizes a window manager or a task switcher may ask for. GDK drops the icons that no longer
// fit into one X request of the window's icon property, and 256 px never fits in it.
constexpr auto icon_sizes = std::to_array({16, 24, 32, 48, 64, 128});

// The decoded PNG, or null when it cannot be read.
ObjectRef<GdkPixbuf> decode_png(std::span<const unsigned char> png) {
    const ObjectRef<GdkPixbufLoader> loader{gdk_pixbuf_loader_new_with_type("png", nullptr)};
    if (!loader) return nullptr;
    const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
    // Closed always, even after a failure.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    return pixbuf ? add_ref(pixbuf) : nullptr;
}

// Every window of the program, its dialogs included, shows the icon at each size.
void set_default_icon(std::span<const unsigned char> png) {
    const auto full = decode_png(png);
    if (!full) return;
    std::vector<ObjectRef<GdkPixbuf>> scaled;
    for (const int size : icon_sizes) {
        scaled.emplace_back(gdk_pixbuf_scale_simple(full.get(), size, size, GDK_INTERP_HYPER));
    }
    // GTK copies the list and takes its own references to the icons.
    GList* icons = nullptr;
    for (const auto& icon : scaled) icons = g_list_append(icons, icon.get());
    const Owned<GList, g_list_free> list{icons};
    gtk_window_set_default_icon_list(list.get());
}

// The page is dark: so are GTK's own widgets (the title bar, the save dialog), and WebKit then
// reports the dark colour scheme to the page, whose document background follows it.
void prefer_dark_theme() {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

}  // namespace

void apply_look(std::span<const unsigned char> icon_png) {
    prefer_dark_theme();
    set_default_icon(icon_png);
}

// WebKit's view paints nothing of its own until its web process has drawn the first frame, so
// the window's background shows first; then the view's background shows until the page covers
// it.
void paint_background(GtkWindow* window, WebKitWebView* view, std::string_view colour) {
    const std::string name(colour);
    GdkRGBA rgba;
    if (!gdk_rgba_parse(&rgba, name.c_str())) return;
    webkit_web_view_set_background_color(view, &rgba);
    const ObjectRef<GtkCssProvider> css{gtk_css_provider_new()};
    const std::string rule = "window { background-color: " + name + "; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace harvelo::shell
