/*
 * Holds the program's fixed settings and answers whether a command is granted. The list of
 * permissions and the configuration that points to it are both constants private to this source;
 * other code reaches them through app_config and hands the result back to is_permitted. Granting a
 * command takes an entry in the list, but that alone does not make it work: parse_bridge_call must
 * also have a branch for it, or the page gets an error.
 */
#include "config.hpp"

#include <algorithm>
#include <array>

namespace harvelo {
namespace {

// The grant for the window "main": the file dialogs, the service's connection, the program's
// exit, "Show in folder" and the notification at the end of a batch that the page uses, and the
// shell's default set of queries. The window commands are queries only (and the maximize toggle):
// the page cannot move, resize or close the window; it can only end the whole program. Kept sorted
// for the binary search in is_permitted.
constexpr auto permissions = std::to_array<std::string_view>({
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:notification|batch-finished",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|exit",
    "plugin:resources|close",
    "plugin:service|connection",
    "plugin:shell|show-in-folder",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
});

// An entry in the wrong place stops the build here, where otherwise the binary search could miss
// commands that are in the list. The order is by character code, and a shorter name comes before a
// longer one that begins with it: resolve before resolve_directory. Two equal neighbours still
// pass.
static_assert(std::ranges::is_sorted(permissions));

// The three page values must change together. is_own_page tests the scheme, while the injected
// script compares location.origin with the origin and defines nothing when they differ, so a
// mismatch leaves the start page without its bridge. The text views and the span refer to literals
// and to the static list, which last as long as the program, so copies of this structure stay
// valid.
const AppConfig config{
    .identity = {.product_name = "Harvelo",
                 .version = "1.0.0",
                 .identifier = "com.harvelo.desktop",
                 .description = "Harvelo - YouTube audio/video converter desktop app"},
    .window = {.label = "main",
               .title = "Harvelo",
               .width = 1200,
               .height = 800,
               .min_width = 900,
               .min_height = 640,
               .background = "#020618"},
    .page = {.scheme = "harvelo",
             .start_url = "harvelo://localhost/index.html",
             .origin = "harvelo://localhost"},
    .storage_folder = "harvelo",
    .permissions = permissions,
};

}  // namespace

const AppConfig& app_config() { return config; }

// The whole command must match exactly, including case: "plugin:dialog|open" is granted,
// "plugin:dialog" is not. The search relies on app.permissions being sorted, which is checked at
// build time for the list above but not for a span that a caller puts into another AppConfig.
bool is_permitted(const AppConfig& app, std::string_view command) {
    return std::ranges::binary_search(app.permissions, command);
}

}  // namespace harvelo
