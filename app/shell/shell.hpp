#pragma once

// The window shell: the native window with the web view showing the embedded page, the page
// scheme, the script bridge, the file dialogs, the files dropped on the window, "Show in folder"
// and the desktop notification at the end of a batch.
// Platform code lives behind this interface; gtk_webkit.cpp is the backend for GTK 3 and
// WebKitGTK.

#include <expected>
#include <functional>
#include <span>
#include <string>

#include "../bridge.hpp"
#include "../config.hpp"
#include "../page_files.hpp"

namespace harvelo::shell {

struct Options {
    // Lets WebKitWebDriver drive the window (the program's "--automation" argument).
    bool automation = false;
    // Called once, on the main thread, when the program's page has first finished loading
    // (successfully or not).
    std::function<void()> on_page_loaded = {};
};

// Opens the window with `icon_png` as its icon, starts loading the page, then calls `setup`
// once, and runs the event loop on the calling thread until the window is closed. When the
// program is already running, raises that instance's window instead and returns at once. The
// error says why the shell could not run.
[[nodiscard]] std::expected<void, std::string> run(const AppConfig& config, const PageFiles& page,
                                                   std::span<const unsigned char> icon_png,
                                                   const Options& options,
                                                   const std::function<void()>& setup);

// Tells the page where the service listens, or why there is no service; the page's questions
// wait for it. Callable from any thread, once.
void announce_service(std::expected<ServiceConnection, std::string> outcome);

}  // namespace harvelo::shell
