#pragma once

#include <span>
#include <string_view>

namespace harvelo {

// Who the program is.
struct Identity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view description;
};

// The one window: label, fixed title and size limits in logical pixels. It is centred,
// resizable, decorated and shown at start; the page's document title is never copied to it.
struct WindowConfig {
    std::string_view label;
    std::string_view title;
    int width;
    int height;
    int min_width;
    int min_height;
    // The page's own dark background ("#rrggbb"), which the window and the web view show until
    // the page paints, so that the window never flashes white while WebKit starts.
    std::string_view background;
};

// The private scheme that serves the embedded page, and the page the window opens.
struct PageConfig {
    std::string_view scheme;     // "harvelo"
    std::string_view start_url;  // "harvelo://localhost/index.html"
    std::string_view origin;     // what the page's location.origin is
};

struct AppConfig {
    Identity identity;
    WindowConfig window;
    PageConfig page;
    // The folder name under the user's data and cache folders for the page's storage.
    std::string_view storage_folder;
    // Bridge commands the window may call, "plugin:" group "|" command, sorted.
    std::span<const std::string_view> permissions;
};

// The program's fixed configuration.
const AppConfig& app_config();

// Whether the window's permission list grants the command.
bool is_permitted(const AppConfig& config, std::string_view command);

}  // namespace harvelo
