// The native save dialog. Without a desktop portal GTK shows its own file chooser.

#include <filesystem>
#include <memory>

#include "glib_ptr.hpp"
#include "gtk_parts.hpp"

namespace harvelo::shell {
namespace {

// Proposes the page's file name; a path with a folder also opens that folder.
void propose(GtkFileChooser* chooser, const std::string& default_path) {
    if (default_path.empty()) return;
    const std::filesystem::path path(default_path);
    if (path.has_parent_path() && path.is_absolute()) {
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    }
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

void add_filter(GtkFileChooser* chooser, const FileFilter& filter) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
        gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
}

// A shown dialog and what to call with its answer. The dialog's response handler owns it, and
// it holds the dialog's only reference until the answer comes.
struct OpenDialog {
    ObjectRef<GtkFileChooserNative> dialog;
    SaveDialogDone done;
};

std::optional<std::string> chosen_path(GtkNativeDialog* dialog, gint response) {
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    const OwnedString file{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))};
    if (!file) return std::nullopt;
    return std::string(file.get());
}

// Answers once. Letting go of the dialog ends it after this signal, and its handler with it.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto& open = *static_cast<OpenDialog*>(data);
    auto path = chosen_path(dialog, response);
    open.dialog.reset();
    open.done(std::move(path));
}

}  // namespace

void show_save_dialog(GtkWindow* parent, const SaveDialogRequest& request, SaveDialogDone done) {
    auto open = std::make_unique<OpenDialog>(
        ObjectRef<GtkFileChooserNative>{gtk_file_chooser_native_new(
            "Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr)},
        std::move(done));
    auto* dialog = open->dialog.get();
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    propose(chooser, request.default_path);
    for (const auto& filter : request.filters) add_filter(chooser, filter);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    connect_owning(dialog, "response", G_CALLBACK(on_response), std::move(open));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace harvelo::shell
