#pragma once

// The pieces of the GTK and WebKitGTK backend, one source file each.

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "../bridge.hpp"
#include "../config.hpp"
#include "../page_files.hpp"

namespace harvelo::shell {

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

// Called with the chosen path, or nothing when the dialog was cancelled.
using SaveDialogDone = std::function<void(std::optional<std::string>)>;

// Opens the native save dialog over `parent` (gtk_save_dialog.cpp).
void show_save_dialog(GtkWindow* parent, const SaveDialogRequest& request, SaveDialogDone done);

}  // namespace harvelo::shell
