// The shell's backend on GTK 3 and WebKitGTK 4.1: a GtkApplication with one window.
//
// One instance: the application owns its identifier on the D-Bus session bus, so a second launch
// hands its activation to the first instance, which raises its window, and then ends with status
// 0. Without a session bus GLib runs the application as a plain instance of its own.

#include <string>

#include "glib_ptr.hpp"
#include "gtk_parts.hpp"
#include "shell.hpp"

namespace harvelo::shell {
namespace {

struct Program {
    const AppConfig& config;
    const PageFiles& page;
    const Options& options;
    const std::function<void()>& setup;
    WindowTargets targets{};
    GtkWindow* window = nullptr;
};

// The first activation opens the window and then calls the setup hook; each later one, a
// launch of the program while the window is open, raises the window.
void on_activate(GApplication* app, gpointer data) {
    auto& program = *static_cast<Program*>(data);
    if (program.window) {
        gtk_window_present(program.window);
        return;
    }
    add_show_window_action(GTK_APPLICATION(app));
    program.window =
        open_window(GTK_APPLICATION(app), program.config, program.page, program.options.automation,
                    program.options.on_page_loaded, program.targets);
    g_signal_connect(program.window, "destroy", G_CALLBACK(gtk_widget_destroyed), &program.window);
    program.setup();
}

// A program driven by WebKitWebDriver is an instance of its own: the driver must get the window
// of the process it started, never have that launch handed to a window already open.
GApplicationFlags application_flags(const Options& options) {
    return options.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
}

// The window's WM_CLASS is the identifier in both its parts, the desktop entry's StartupWMClass.
void set_identity(const Identity& identity) {
    g_set_prgname(std::string(identity.identifier).c_str());
    g_set_application_name(std::string(identity.product_name).c_str());
}

}  // namespace

std::expected<void, std::string> run(const AppConfig& config, const PageFiles& page,
                                     std::span<const unsigned char> icon_png,
                                     const Options& options, const std::function<void()>& setup) {
    set_identity(config.identity);
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected(std::string("cannot open the display"));
    }
    gdk_set_program_class(g_get_prgname());
    apply_look(icon_png);
    const std::string id(config.identity.identifier);
    const ObjectRef<GtkApplication> app{
        gtk_application_new(id.c_str(), application_flags(options))};
    Program program{config, page, options, setup};
    g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), &program);
    const int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
    if (status != 0) {
        return std::unexpected("the application ended with status " + std::to_string(status));
    }
    return {};
}

}  // namespace harvelo::shell
