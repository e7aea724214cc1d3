#include "bridge.hpp"

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace harvelo {
namespace {

using nlohmann::json;

constexpr std::string_view open_command = "plugin:dialog|open";
constexpr std::string_view save_command = "plugin:dialog|save";
constexpr std::string_view connection_command = "plugin:service|connection";
constexpr std::string_view exit_command = "plugin:process|exit";

std::string string_member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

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
    const auto options = args.is_object() ? args.value("options", json::object()) : json::object();
    if (!options.is_object()) return {};
    return {string_member(options, "defaultPath"), read_filters(options)};
}

std::unexpected<std::string> bad_open_arguments(std::string_view why) {
    return std::unexpected("bad arguments for " + std::string(open_command) + ": " +
                           std::string(why));
}

// A filter of the open dialog: a name and a list of extensions, all text.
std::optional<FileFilter> read_strict_filter(const json& item) {
    const auto name = item.is_object() ? item.find("name") : item.end();
    const auto extensions = item.is_object() ? item.find("extensions") : item.end();
    if (name == item.end() || !name->is_string()) return std::nullopt;
    if (extensions == item.end() || !extensions->is_array()) return std::nullopt;
    FileFilter filter{name->get<std::string>(), {}};
    for (const auto& extension : *extensions) {
        if (!extension.is_string()) return std::nullopt;
        filter.extensions.push_back(extension.get<std::string>());
    }
    return filter;
}

// Whether the option `key` is absent or false; the open dialog offers nothing else.
bool absent_or_false(const json& options, const char* key) {
    const auto it = options.find(key);
    return it == options.end() || *it == false;
}

std::expected<BridgeCall, std::string> read_open_request(const json& message) {
    const auto args = message.value("args", json::object());
    if (!args.is_object()) return bad_open_arguments("args must be an object");
    const auto options = args.value("options", json::object());
    if (!options.is_object()) return bad_open_arguments("options must be an object");
    if (!absent_or_false(options, "multiple")) return bad_open_arguments("it opens one file");
    if (!absent_or_false(options, "directory")) return bad_open_arguments("it opens files only");
    OpenDialogRequest request;
    const auto filters = options.value("filters", json::array());
    if (!filters.is_array()) return bad_open_arguments("filters must be a list");
    for (const auto& item : filters) {
        auto filter = read_strict_filter(item);
        if (!filter) return bad_open_arguments("each filter is {name, extensions: [text]}");
        request.filters.push_back(std::move(*filter));
    }
    return request;
}

}  // namespace

bool is_own_page(const AppConfig& config, std::string_view page_uri) {
    return page_uri.starts_with(std::string(config.page.scheme) + "://");
}

std::string bridge_script(const AppConfig& config) {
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
    if (command != save_command) {
        return std::unexpected("command not implemented: " + command);
    }
    return read_save_request(message.value("args", json::object()));
}

std::string connection_json(const ServiceConnection& connection) {
    return json{{"service", connection.address}, {"token", connection.token}}.dump();
}

std::string file_drop_script(const LocalFile& file) {
    // JSON text is a JavaScript expression: the file's fields reach the page as data only.
    return "window.dispatchEvent(new CustomEvent(" + dump_json(std::string(file_drop_event)) +
           ", {detail: " + local_file_json(file) + "}));";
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
    outcome_ = std::move(outcome);
    for (const auto& reply : std::exchange(waiting_, {})) reply(*outcome_);
}

}  // namespace harvelo
