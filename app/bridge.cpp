/*
 * Turns the page's messages into typed requests and builds the texts that go back to it.
 * bridge_script gives the page invoke; a message is read by parse_bridge_call, which checks the
 * page, the JSON and the permission list in that order, then passes it to the reader for its
 * command. A reader returns one alternative of BridgeCall or an error text. Answers are built by
 * connection_json and open_dialog_answer, dropped files by file_drop_script. ServiceLink holds the
 * service's outcome, so that a question asked too early is answered later.
 */
#include "bridge.hpp"

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace harvelo {
namespace {

using nlohmann::json;

// Each of these must also stand in the configuration's permission list, which parse_bridge_call
// tests before it compares the command with these names.
constexpr std::string_view open_command = "plugin:dialog|open";
constexpr std::string_view save_command = "plugin:dialog|save";
constexpr std::string_view connection_command = "plugin:service|connection";
constexpr std::string_view exit_command = "plugin:process|exit";
constexpr std::string_view show_in_folder_command = "plugin:shell|show-in-folder";
constexpr std::string_view batch_finished_command = "plugin:notification|batch-finished";

// A member of the wrong type counts as absent: {"name": 5} gives an empty string, just as {} does.
// A reader that must refuse such input tests the type itself, as read_strict_filter does.
std::string string_member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Skips what has the wrong type instead of reporting it: [{"name": "Audio", "extensions": ["mp3",
// 7]}, 3] gives one filter, Audio with mp3.
std::vector<FileFilter> read_filters(const json& options) {
    std::vector<FileFilter> filters;
    const auto list = options.find("filters");
    if (list == options.end() || !list->is_array()) return filters;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        FileFilter filter{string_member(item, "name"), {}};
        for (const auto& extension : item.value("extensions", json::array())) {
            if (extension.is_string()) filter.extensions.push_back(extension.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

SaveDialogRequest read_save_request(const json& args) {
    // Both type tests are needed because value() throws on anything but an object. Wrong args or
    // options give an empty request, not an error.
    const auto options = args.is_object() ? args.value("options", json::object()) : json::object();
    if (!options.is_object()) return {};
    return {string_member(options, "defaultPath"), read_filters(options)};
}

std::unexpected<std::string> bad_arguments(std::string_view command, std::string_view why) {
    return std::unexpected("bad arguments for " + std::string(command) + ": " + std::string(why));
}

std::unexpected<std::string> bad_open_arguments(std::string_view why) {
    return bad_arguments(open_command, why);
}

// A filter of the open dialog: a name and a list of extensions, all text.
std::optional<FileFilter> read_strict_filter(const json& item) {
    const auto name = item.is_object() ? item.find("name") : item.end();
    const auto extensions = item.is_object() ? item.find("extensions") : item.end();
    if (name == item.end() || !name->is_string()) return std::nullopt;
    if (extensions == item.end() || !extensions->is_array()) return std::nullopt;
    FileFilter filter{name->get<std::string>(), {}};
    for (const auto& extension : *extensions) {
        // One wrong entry refuses the whole filter, where read_filters would drop just that entry.
        if (!extension.is_string()) return std::nullopt;
        filter.extensions.push_back(extension.get<std::string>());
    }
    return filter;
}

// The option `key` when absent (false) or a boolean; nothing for any other value.
std::optional<bool> read_flag(const json& options, const char* key) {
    const auto it = options.find(key);
    if (it == options.end()) return false;
    if (!it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// The folder the folder chooser starts in: absent or empty for none, else an absolute path.
std::expected<BridgeCall, std::string> read_folder_request(const json& options) {
    const auto start = options.value("defaultPath", json(""));
    if (!start.is_string()) return bad_open_arguments("defaultPath must be text");
    const auto folder = start.get<std::string>();
    if (!folder.empty() && !folder.starts_with('/')) {
        return bad_open_arguments("defaultPath must be an absolute folder");
    }
    // empty() is true for null as well as for an empty list, so both pass as no filters.
    if (!options.value("filters", json::array()).empty()) {
        return bad_open_arguments("a folder is chosen without filters");
    }
    return FolderDialogRequest{folder};
}

// `message` must be a JSON object, as parse_bridge_call has checked, or value() throws. The
// options read here lie inside args; the separate options that invoke posts beside args are not
// used.
std::expected<BridgeCall, std::string> read_open_request(const json& message) {
    const auto args = message.value("args", json::object());
    if (!args.is_object()) return bad_open_arguments("args must be an object");
    const auto options = args.value("options", json::object());
    if (!options.is_object()) return bad_open_arguments("options must be an object");
    const auto multiple = read_flag(options, "multiple");
    // Tests whether the flag could be read, not its value: an absent flag holds false and passes,
    // while "yes" or null holds nothing and is refused.
    if (!multiple) return bad_open_arguments("multiple must be true or false");
    const auto directory = read_flag(options, "directory");
    if (!directory) return bad_open_arguments("directory must be true or false");
    if (*multiple && *directory) return bad_open_arguments("it opens files or one folder");
    if (*directory) return read_folder_request(options);
    OpenDialogRequest request{.filters = {}, .multiple = *multiple};
    const auto filters = options.value("filters", json::array());
    if (!filters.is_array()) return bad_open_arguments("filters must be a list");
    for (const auto& item : filters) {
        auto filter = read_strict_filter(item);
        if (!filter) return bad_open_arguments("each filter is {name, extensions: [text]}");
        request.filters.push_back(std::move(*filter));
    }
    return request;
}

std::expected<BridgeCall, std::string> read_show_in_folder_request(const json& message) {
    const auto args = message.value("args", json::object());
    const auto path = args.is_object() ? args.value("path", json()) : json();
    if (!path.is_string() || !path.get<std::string>().starts_with('/')) {
        return bad_arguments(show_in_folder_command, "path must be an absolute path");
    }
    return ShowInFolderRequest{path.get<std::string>()};
}

// A count of files: a non-negative integer.
std::optional<std::uint64_t> read_count(const json& args, const char* key) {
    const auto it = args.find(key);
    // The parser stores 3 as unsigned, -1 as signed and 3.0 as floating point, so of these just 3
    // passes. An integer too large for 64 bits becomes floating point and is refused too.
    if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

std::expected<BridgeCall, std::string> read_batch_finished_request(const json& message) {
    const auto args = message.value("args", json::object());
    const auto saved = args.is_object() ? read_count(args, "saved") : std::nullopt;
    const auto failed = args.is_object() ? read_count(args, "failed") : std::nullopt;
    if (!saved || !failed) {
        return bad_arguments(batch_finished_command,
                             "saved and failed must be non-negative integers");
    }
    return BatchFinishedRequest{{.saved = *saved, .failed = *failed}};
}

}  // namespace

bool is_own_page(const AppConfig& config, std::string_view page_uri) {
    return page_uri.starts_with(std::string(config.page.scheme) + "://");
}

std::string bridge_script(const AppConfig& config) {
    // The origin and the handler name enter the script unescaped, so the origin may hold no quote
    // and the name must be a valid JavaScript identifier. defineProperty leaves both globals
    // read-only by default, and freeze keeps invoke itself from being replaced.
    return R"js((() => {
  if (window.top !== window || location.origin !== ")js" +
           std::string(config.page.origin) + R"js(") return;
  const handler = window.webkit.messageHandlers.)js" +
           std::string(bridge_handler_name) + R"js(;
  const invoke = (command, args = {}, options = {}) =>
    handler.postMessage({ command: String(command), args, options });
  Object.defineProperty(window, "__HARVELO_DESKTOP__", { value: true, enumerable: true });
  Object.defineProperty(window, "__HARVELO_BRIDGE__", {
    value: Object.freeze({ invoke }), enumerable: true });
})();)js";
}

std::expected<BridgeCall, std::string> parse_bridge_call(const AppConfig& config,
                                                         std::string_view page_uri,
                                                         std::string_view message_json) {
    if (!is_own_page(config, page_uri)) {
        return std::unexpected("the bridge serves only the program's own pages");
    }
    // With exceptions turned off, broken text gives a discarded value, which is not an object and
    // so ends in the error below.
    const auto message = json::parse(message_json, nullptr, false);
    if (!message.is_object() || !message.contains("command")) {
        return std::unexpected("malformed bridge message");
    }
    const auto command = string_member(message, "command");
    if (!is_permitted(config, command)) {
        return std::unexpected("command not allowed: " + command);
    }
    if (command == connection_command) return ServiceConnectionRequest{};
    if (command == exit_command) return ProcessExitRequest{};
    if (command == open_command) return read_open_request(message);
    if (command == show_in_folder_command) return read_show_in_folder_request(message);
    if (command == batch_finished_command) return read_batch_finished_request(message);
    // A command can be granted and still have no reader here, as plugin:app|name does; this text
    // tells that case from a forbidden command.
    if (command != save_command) {
        return std::unexpected("command not implemented: " + command);
    }
    return read_save_request(message.value("args", json::object()));
}

std::string connection_json(const ServiceConnection& connection) {
    return json{{"service", connection.address}, {"token", connection.token}}.dump();
}

std::string file_drop_script(std::span<const LocalFile> files) {
    // JSON text is a JavaScript expression: the files' fields reach the page as data only.
    std::string script;
    for (const auto& file : files) {
        script += "window.dispatchEvent(new CustomEvent(" +
                  dump_json(std::string(file_drop_event)) + ", {detail: " + local_file_json(file) +
                  "}));";
    }
    return script;
}

std::expected<std::string, std::string> open_dialog_answer(std::span<const std::string> paths,
                                                           bool multiple) {
    if (paths.empty()) return "null";
    std::vector<std::string> files;
    for (const auto& path : paths) {
        const auto file = describe_local_file(path);
        // One path that cannot be described fails the whole answer, so the page is not given part
        // of a choice.
        if (!file) return std::unexpected(file.error());
        files.push_back(local_file_json(*file));
        if (!multiple) return files.front();
    }
    std::string answer = "[";
    // The comma depends on the length: "[" alone has size 1, so the first file gets none, and
    // every later one does, giving [a,b] for two files.
    for (const auto& file : files) answer += (answer.size() > 1 ? "," : "") + file;
    return answer + "]";
}

void ServiceLink::ask(Reply reply) {
    if (outcome_) {
        reply(*outcome_);
    } else {
        waiting_.push_back(std::move(reply));
    }
}

void ServiceLink::settle(Outcome outcome) {
    if (outcome_) return;
    // The outcome is stored before the replies run, so a reply that calls ask again is answered at
    // once. exchange empties waiting_ first, so the loop walks a list of its own that no such call
    // can change.
    outcome_ = std::move(outcome);
    for (const auto& reply : std::exchange(waiting_, {})) reply(*outcome_);
}

}  // namespace harvelo
