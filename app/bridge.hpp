#pragma once

// The script bridge between the page and the program.
//
// Before any script of a page of the program's own scheme runs, the shell defines two globals
// in that page (top frame only):
//   window.__HARVELO_DESKTOP__ = true
//       the marker: the page runs inside the program's window;
//   window.__HARVELO_BRIDGE__.invoke(command, args, options) -> Promise
//       sends a command such as "plugin:dialog|save" with its argument object; the promise
//       resolves with the command's result, or rejects when the command is not permitted for
//       the window, not implemented by the shell, or sent from a page of another origin.
// Pages of any other origin get neither global, and the shell refuses their messages.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"

namespace harvelo {

// The name under which the page posts to the shell: window.webkit.messageHandlers.<name>.
inline constexpr std::string_view bridge_handler_name = "harvelo";

// The script injected at document start that defines the two globals.
std::string bridge_script(const AppConfig& config);

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot: "mp3"
};

// "plugin:dialog|save" with args {options: {defaultPath, filters: [{name, extensions}]}}.
struct SaveDialogRequest {
    std::string default_path;  // proposed file name, possibly with a folder
    std::vector<FileFilter> filters;
};

// Reads one bridge message, {command, args, options} as JSON text, sent by the page at
// `page_uri`. The error is the text the page's promise rejects with.
std::expected<SaveDialogRequest, std::string> parse_bridge_call(const AppConfig& config,
                                                                std::string_view page_uri,
                                                                std::string_view message_json);

}  // namespace harvelo
