#pragma once

// The pieces of the GTK and WebKitGTK backend, one source file each.

#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../bridge.hpp"
#include "../config.hpp"
#include "../page_files.hpp"

namespace harvelo::shell {

// The program's look (gtk_look.cpp): GTK's dark theme, which also gives the page a dark colour
// scheme, and the icon on every window. Needs an open display.
void apply_look(std::span<const unsigned char> icon_png);

// Shows `colour` ("#rrggbb") in the window and the web view until the page paints.
void paint_background(GtkWindow* window, WebKitWebView* view, std::string_view colour);

// Serves the embedded page on the program's scheme (gtk_page_scheme.cpp).
void register_page_scheme(WebKitWebContext* context, const AppConfig& config,
                          const PageFiles& page);

// What the bridge needs to answer the page; lives as long as the window.
struct BridgeTarget {
    const AppConfig* config;
    WebKitWebView* view;
    GtkWindow* window;
};

// Injects the marker and the bridge into the program's pages and answers their calls
// (gtk_bridge.cpp).
void install_bridge(WebKitUserContentManager* manager, BridgeTarget* target);

// Takes every file dropped on the window, so that the web view never opens one, and hands each
// local file of a drop, in order, to the program's page (gtk_file_drops.cpp).
void hand_file_drops_to_page(BridgeTarget* target);

// What an automation session needs: the name it reports and the view it drives.
struct AutomationTarget {
    const AppConfig* config;
    WebKitWebView* view;
};

// Whom the window tells that the program's page has first finished loading; told once.
struct PageLoadTarget {
    const AppConfig* config;
    std::function<void()> on_loaded;
};

// What the window's callbacks point to; must outlive the window.
struct WindowTargets {
    AutomationTarget automation;
    BridgeTarget bridge;
    PageLoadTarget page_load;
};

// Builds the window of `app` with the web view, starts loading the page and shows the window
// (gtk_webkit.cpp). With `automation`, WebKitWebDriver may drive the view. `on_page_loaded` is
// called once, when the program's page has first finished loading, successfully or not.
GtkWindow* open_window(GtkApplication* app, const AppConfig& config, const PageFiles& page,
                       bool automation, std::function<void()> on_page_loaded,
                       WindowTargets& targets);

// Called with the chosen path, or nothing when the dialog was cancelled.
using DialogDone = std::function<void(std::optional<std::string>)>;

// Opens the native save dialog over `parent` (gtk_file_dialogs.cpp).
void show_save_dialog(GtkWindow* parent, const SaveDialogRequest& request, DialogDone done);

// Called with the paths chosen in an open dialog, in the dialog's order; none when it was
// cancelled.
using FilesDone = std::function<void(std::vector<std::string>)>;

// Opens the native dialog that chooses one local file, or several with `request.multiple`, over
// `parent` (gtk_file_dialogs.cpp).
void show_open_dialog(GtkWindow* parent, const OpenDialogRequest& request, FilesDone done);

// Opens the native folder chooser over `parent` (gtk_file_dialogs.cpp).
void show_folder_dialog(GtkWindow* parent, const FolderDialogRequest& request, DialogDone done);

// Called once the file manager was asked to show a file, or with why no way could show it.
using ShownDone = std::function<void(std::expected<void, std::string>)>;

// Shows the file at the absolute `path` in the desktop's file manager, asked over `app`'s session
// bus; when none answers there, opens the file's folder with the desktop's default handler. Never
// waits on the main loop (gtk_show_in_folder.cpp).
void show_in_folder(GtkApplication* app, const std::string& path, ShownDone done);

// Adds the application's action that raises its window, which the notifications' default action
// names (gtk_notifications.cpp).
void add_show_window_action(GtkApplication* app);

// When `window` is not the active window, sends the desktop notification titled `title` that
// says how a batch ended, whose click raises the window; whether one was sent
// (gtk_notifications.cpp).
bool notify_batch_finished(GtkWindow* window, const std::string& title,
                           const BatchOutcome& outcome);

}  // namespace harvelo::shell
