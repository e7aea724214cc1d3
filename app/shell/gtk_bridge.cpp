// The script bridge on WebKitGTK: a user script defines the page's globals, and a script
// message handler with replies answers each invoke, later when a dialog has to be answered.

#include <string>

#include "gtk_parts.hpp"

namespace harvelo::shell {
namespace {

void reply_with_path(WebKitScriptMessageReply* reply, JSCContext* js,
                     const std::optional<std::string>& path) {
    JSCValue* value = path ? jsc_value_new_string(js, path->c_str()) : jsc_value_new_null(js);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    const auto& target = *static_cast<BridgeTarget*>(data);
    // The handler does not say which page sent the message: judge by what the view shows.
    const char* uri = webkit_web_view_get_uri(target.view);
    char* json = jsc_value_to_json(message, 0);
    const auto call = parse_bridge_call(*target.config, uri ? uri : "", json ? json : "");
    g_free(json);
    if (!call) {
        webkit_script_message_reply_return_error_message(reply, call.error().c_str());
        return TRUE;
    }
    webkit_script_message_reply_ref(reply);
    auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    show_save_dialog(target.window, *call, [reply, js](std::optional<std::string> path) {
        reply_with_path(reply, js, path);
        g_object_unref(js);
        webkit_script_message_reply_unref(reply);
    });
    return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, BridgeTarget* target) {
    const std::string name(bridge_handler_name);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(),
                                                                           nullptr);
    g_signal_connect(manager, ("script-message-with-reply-received::" + name).c_str(),
                     G_CALLBACK(on_message), target);
    const auto source = bridge_script(*target->config);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}  // namespace harvelo::shell
