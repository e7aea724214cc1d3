// The script bridge on WebKitGTK: a user script defines the page's globals, and a script
// message handler with replies answers each invoke, later when a dialog has to be answered or
// the service has yet to listen.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "glib_ptr.hpp"
#include "gtk_parts.hpp"
#include "shell.hpp"

namespace harvelo::shell {
namespace {

// The call operators of every lambda given, for std::visit.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

// A reply that the shell answers later: the reply and the page's script context, both held.
struct HeldReply {
    Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
    ObjectRef<JSCContext> js;

    HeldReply(WebKitScriptMessageReply* message_reply, JSCValue* message)
        : reply{webkit_script_message_reply_ref(message_reply)},
          js{add_ref(jsc_value_get_context(message))} {}

    void answer(ObjectRef<JSCValue> value) {
        webkit_script_message_reply_return_value(reply.get(), value.get());
    }
    void refuse(const std::string& message) {
        webkit_script_message_reply_return_error_message(reply.get(), message.c_str());
    }
};

// The service's connection, settled on the main thread. Never destroyed: the service's thread
// may announce it while the process ends.
ServiceLink& service_link() {
    static auto* const link = new ServiceLink;
    return *link;
}

void answer_save(BridgeTarget& target, const SaveDialogRequest& request,
                 std::shared_ptr<HeldReply> held) {
    show_save_dialog(target.window, request, [held](std::optional<std::string> path) {
        held->answer(ObjectRef<JSCValue>{path ? jsc_value_new_string(held->js.get(), path->c_str())
                                              : jsc_value_new_null(held->js.get())});
    });
}

// The chosen file as {path, name, size}, several as an array of them, or null; a file the page
// cannot be given (a path that is not UTF-8, a file gone meanwhile) rejects with the reason.
void answer_open(BridgeTarget& target, const OpenDialogRequest& request,
                 std::shared_ptr<HeldReply> held) {
    show_open_dialog(target.window, request,
                     [held, multiple = request.multiple](std::vector<std::string> paths) {
                         const auto answer = open_dialog_answer(paths, multiple);
                         if (!answer) {
                             held->refuse(answer.error());
                             return;
                         }
                         held->answer(ObjectRef<JSCValue>{
                             jsc_value_new_from_json(held->js.get(), answer->c_str())});
                     });
}

// The chosen folder's absolute path, or null.
void answer_folder(BridgeTarget& target, const FolderDialogRequest& request,
                   std::shared_ptr<HeldReply> held) {
    show_folder_dialog(target.window, request, [held](std::optional<std::string> path) {
        if (!path) {
            held->answer(ObjectRef<JSCValue>{jsc_value_new_null(held->js.get())});
            return;
        }
        const auto folder = describe_local_folder(*path);
        if (!folder) {
            held->refuse(folder.error());
            return;
        }
        held->answer(ObjectRef<JSCValue>{jsc_value_new_string(held->js.get(), folder->c_str())});
    });
}

void answer_show_in_folder(BridgeTarget& target, const ShowInFolderRequest& request,
                           std::shared_ptr<HeldReply> held) {
    show_in_folder(gtk_window_get_application(target.window), request.path,
                   [held](std::expected<void, std::string> shown) {
                       if (!shown) {
                           held->refuse(shown.error());
                           return;
                       }
                       held->answer(ObjectRef<JSCValue>{jsc_value_new_null(held->js.get())});
                   });
}

void answer_batch_finished(BridgeTarget& target, const BatchFinishedRequest& request,
                           HeldReply& held) {
    const bool sent = notify_batch_finished(
        target.window, std::string(target.config->identity.product_name), request.outcome);
    held.answer(ObjectRef<JSCValue>{jsc_value_new_boolean(held.js.get(), sent)});
}

void answer_connection(std::shared_ptr<HeldReply> held) {
    service_link().ask([held](const ServiceLink::Outcome& outcome) {
        if (!outcome) {
            held->refuse(outcome.error());
            return;
        }
        held->answer(ObjectRef<JSCValue>{
            jsc_value_new_from_json(held->js.get(), connection_json(*outcome).c_str())});
    });
}

// Answers first, then destroys the window, as the page's own close request does: with its last
// window gone the application's loop ends and the program exits with status 0.
void answer_exit(BridgeTarget& target, HeldReply& held) {
    held.answer(ObjectRef<JSCValue>{jsc_value_new_null(held.js.get())});
    gtk_widget_destroy(GTK_WIDGET(target.window));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& target = *static_cast<BridgeTarget*>(data);
    // The handler does not say which page sent the message: judge by what the view shows.
    const char* uri = webkit_web_view_get_uri(target.view);
    const OwnedString json{jsc_value_to_json(message, 0)};
    const auto call = parse_bridge_call(*target.config, uri ? uri : "", json ? json.get() : "");
    if (!call) {
        webkit_script_message_reply_return_error_message(reply, call.error().c_str());
        return TRUE;
    }
    auto held = std::make_shared<HeldReply>(reply, message);
    std::visit(
        Overloaded{
            [&](const SaveDialogRequest& save) { answer_save(target, save, held); },
            [&](const OpenDialogRequest& open) { answer_open(target, open, held); },
            [&](const FolderDialogRequest& folder) { answer_folder(target, folder, held); },
            [&](const ShowInFolderRequest& shown) { answer_show_in_folder(target, shown, held); },
            [&](const BatchFinishedRequest& batch) { answer_batch_finished(target, batch, *held); },
            [&](const ServiceConnectionRequest&) { answer_connection(held); },
            [&](const ProcessExitRequest&) { answer_exit(target, *held); },
        },
        *call);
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
    const Owned<WebKitUserScript, webkit_user_script_unref> script{
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)};
    webkit_user_content_manager_add_script(manager, script.get());
}

// The outcome goes to the main thread with the call that settles it there, and is deleted with
// that call.
void announce_service(std::expected<ServiceConnection, std::string> outcome) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            service_link().settle(std::move(*static_cast<ServiceLink::Outcome*>(data)));
            return G_SOURCE_REMOVE;
        },
        new ServiceLink::Outcome(std::move(outcome)),
        [](gpointer data) { delete static_cast<ServiceLink::Outcome*>(data); });
}

}  // namespace harvelo::shell
