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
//
// The commands:
//   "plugin:dialog|open"          the native open dialog for one file, args {options: {filters:
//                                 [{name, extensions}]}}: the chosen file as {path, name, size}
//                                 (absolute path, its last component, bytes), or null when the
//                                 dialog was cancelled; rejects when asked for several files or
//                                 for folders, or with filters that are not as above;
//   "plugin:dialog|save"          the native save dialog: the chosen path, or null;
//   "plugin:service|connection"   where the local service listens and its access token,
//                                 {"service": "http://127.0.0.1:<port>", "token": "..."}, once it
//                                 listens; rejects when the service could not start;
//   "plugin:process|exit"         closes the window, and the program ends with status 0 (the
//                                 page's answer to terms the user declines); resolves with null.
// Pages of any other origin get neither global, and the shell refuses their messages.
//
// Files dropped on the window: the shell takes every drop, so that the web view never opens a
// dropped file. When the drop holds a file of this machine (a file:// URI without a host, or
// with "localhost", naming a regular file with a UTF-8 path) and the view shows a page of the
// program's own scheme, the shell dispatches on that page's window
//   new CustomEvent("harvelo:file-drop", {detail: {path, name, size}})
// for the first such file, the same shape as the open dialog's answer; any other drop is
// ignored.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config.hpp"
#include "local_file.hpp"

namespace harvelo {

// The name under which the page posts to the shell: window.webkit.messageHandlers.<name>.
inline constexpr std::string_view bridge_handler_name = "harvelo";

// The script injected at document start that defines the two globals.
std::string bridge_script(const AppConfig& config);

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot: "mp3"; "*" matches every name
};

// "plugin:dialog|open" with args {options: {filters: [{name, extensions}]}}; the options
// "multiple" and "directory" may be given, as false only.
struct OpenDialogRequest {
    std::vector<FileFilter> filters;
};

// "plugin:dialog|save" with args {options: {defaultPath, filters: [{name, extensions}]}}.
struct SaveDialogRequest {
    std::string default_path;  // proposed file name, possibly with a folder
    std::vector<FileFilter> filters;
};

// "plugin:service|connection", which takes no arguments.
struct ServiceConnectionRequest {};

// "plugin:process|exit", which takes no arguments.
struct ProcessExitRequest {};

using BridgeCall = std::variant<OpenDialogRequest, SaveDialogRequest, ServiceConnectionRequest,
                                ProcessExitRequest>;

// Whether the page at `page_uri` is one of the program's own, the only pages the bridge serves
// and the shell hands dropped files to.
bool is_own_page(const AppConfig& config, std::string_view page_uri);

// Reads one bridge message, {command, args, options} as JSON text, sent by the page at
// `page_uri`. The error is the text the page's promise rejects with.
[[nodiscard]] std::expected<BridgeCall, std::string> parse_bridge_call(
    const AppConfig& config, std::string_view page_uri, std::string_view message_json);

// Where the page reaches the local service: its address and the access token it requires.
struct ServiceConnection {
    std::string address;  // "http://127.0.0.1:<port>"
    std::string token;
};

// The answer to "plugin:service|connection" as JSON text.
std::string connection_json(const ServiceConnection& connection);

// The name of the event that hands the page a dropped file.
inline constexpr std::string_view file_drop_event = "harvelo:file-drop";

// The script, run in the page, that dispatches the file drop event for `file`.
std::string file_drop_script(const LocalFile& file);

// The connection the page asks for, which exists only once the service listens (or never, when
// it cannot start). Questions asked before that are answered when it is settled. Used on one
// thread only.
class ServiceLink {
  public:
    using Outcome = std::expected<ServiceConnection, std::string>;
    using Reply = std::function<void(const Outcome&)>;

    // Answers `reply` now when the outcome is known, else once it is.
    void ask(Reply reply);
    // Fixes the outcome and answers every waiting question; later calls change nothing.
    void settle(Outcome outcome);

  private:
    std::optional<Outcome> outcome_;
    std::vector<Reply> waiting_;
};

}  // namespace harvelo
