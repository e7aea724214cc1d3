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
//   "plugin:dialog|open"          the native open dialog, args {options: {filters: [{name,
//                                 extensions}], multiple, directory, defaultPath}}:
//                                 - for one file (neither option true): the chosen file as
//                                   {path, name, size} (absolute path, its last component,
//                                   bytes), or null when the dialog was cancelled;
//                                 - with multiple: true, for several files: an array of such
//                                   files in the dialog's order, or null;
//                                 - with directory: true (no filters): the folder chooser,
//                                   starting in defaultPath (an absolute path, or "") when it
//                                   names a folder: the chosen folder's absolute path, or null;
//                                 rejects multiple and directory together, options that are not
//                                 as above, and a chosen file or folder that cannot be given to
//                                 the page (a path that is not UTF-8, a file gone meanwhile);
//   "plugin:dialog|save"          the native save dialog: the chosen path, or null;
//   "plugin:service|connection"   where the local service listens and its access token,
//                                 {"service": "http://127.0.0.1:<port>", "token": "..."}, once it
//                                 listens; rejects when the service could not start;
//   "plugin:process|exit"         closes the window, and the program ends with status 0 (the
//                                 page's answer to terms the user declines); resolves with null;
//   "plugin:shell|show-in-folder" args {path}: shows an existing file, named by its absolute path,
//                                 in the desktop's file manager (asked over the session bus,
//                                 else the file's folder opened with the desktop's default
//                                 handler); resolves with null; rejects a relative path, a
//                                 missing file, or when neither way could show it;
//   "plugin:notification|batch-finished"
//                                 args {saved, failed} (non-negative integers): when the window
//                                 is not the active one, a desktop notification saying how the
//                                 batch ended, whose click raises the window; resolves with true
//                                 when one was sent, false when the window was active.
// Pages of any other origin get neither global, and the shell refuses their messages.
//
// Files dropped on the window: the shell takes every drop, so that the web view never opens a
// dropped file. When the view shows a page of the program's own scheme, the shell dispatches on
// that page's window
//   new CustomEvent("harvelo:file-drop", {detail: {path, name, size}})
// once for each file of this machine in the drop (a file:// URI without a host, or with
// "localhost", naming a regular file with a UTF-8 path), in the drop's order: the same shape as
// the open dialog's answer. Anything else in a drop is ignored.

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config.hpp"
#include "local_file.hpp"
#include "notification.hpp"

namespace harvelo {

// The name under which the page posts to the shell: window.webkit.messageHandlers.<name>.
inline constexpr std::string_view bridge_handler_name = "harvelo";

// The script injected at document start that defines the two globals.
std::string bridge_script(const AppConfig& config);

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot: "mp3"; "*" matches every name
};

// "plugin:dialog|open" for files: args {options: {filters: [{name, extensions}], multiple}}.
struct OpenDialogRequest {
    std::vector<FileFilter> filters;
    bool multiple = false;  // several files, answered as an array
};

// "plugin:dialog|open" with options {directory: true, defaultPath}: the folder chooser.
struct FolderDialogRequest {
    std::string start_folder;  // absolute, or empty for the dialog's own choice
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

// "plugin:shell|show-in-folder" with args {path}: an absolute path.
struct ShowInFolderRequest {
    std::string path;
};

// "plugin:notification|batch-finished" with args {saved, failed}.
struct BatchFinishedRequest {
    BatchOutcome outcome;
};

using BridgeCall = std::variant<OpenDialogRequest, FolderDialogRequest, SaveDialogRequest,
                                ServiceConnectionRequest, ProcessExitRequest, ShowInFolderRequest,
                                BatchFinishedRequest>;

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

// The script, run in the page, that dispatches the file drop event once for each of `files`, in
// their order.
std::string file_drop_script(std::span<const LocalFile> files);

// The open dialog's answer as JSON text for the paths chosen in it (none: cancelled): null, one
// file's {path, name, size}, or with `multiple` an array of them. The error says why a chosen
// path cannot be given to the page.
[[nodiscard]] std::expected<std::string, std::string> open_dialog_answer(
    std::span<const std::string> paths, bool multiple);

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
