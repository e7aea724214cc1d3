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
//   "plugin:dialog|save"          the native save dialog: the chosen path, or null;
//   "plugin:service|connection"   where the local service listens and its access token,
//                                 {"service": "http://127.0.0.1:<port>", "token": "..."}, once it
//                                 listens; rejects when the service could not start;
//   "plugin:process|exit"         closes the window, and the program ends with status 0 (the
//                                 page's answer to terms the user declines); resolves with null.
// Pages of any other origin get neither global, and the shell refuses their messages.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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

// "plugin:service|connection", which takes no arguments.
struct ServiceConnectionRequest {};

// "plugin:process|exit", which takes no arguments.
struct ProcessExitRequest {};

using BridgeCall = std::variant<SaveDialogRequest, ServiceConnectionRequest, ProcessExitRequest>;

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
