// The native file dialogs: save, open (one file or several) and the folder chooser. Without a
// desktop portal GTK shows its own file chooser.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "glib_ptr.hpp"
#include "gtk_parts.hpp"
#include "save_folder.hpp"

namespace harvelo::shell {
namespace {

// The desktop's folder of `kind`, or an empty path when it names none.
std::filesystem::path special_folder(GUserDirectory kind) {
    const char* folder = g_get_user_special_dir(kind);
    return folder ? std::filesystem::path{folder} : std::filesystem::path{};
}

UserFolders user_folders() {
    return {.home = g_get_home_dir(),
            .music = special_folder(G_USER_DIRECTORY_MUSIC),
            .videos = special_folder(G_USER_DIRECTORY_VIDEOS)};
}

// Proposes the page's file name, in the folder the page gave with it when it still exists, else
// in the user's folder for the file's kind (save_dialog_folder).
void propose(GtkFileChooser* chooser, const std::string& default_path) {
    if (default_path.empty()) return;
    const std::filesystem::path path(default_path);
    const auto folder = save_dialog_folder(path, user_folders());
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

// The pattern of file names ending in ".<extension>" in either case ("*.[mM][pP]3"): GTK
// matches patterns case-sensitively, and files from cameras and other systems often have
// upper-case extensions. "*" matches every name.
std::string pattern_for(std::string_view extension) {
    if (extension == "*") return "*";
    std::string pattern = "*.";
    for (const char c : extension) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower >= 'a' && lower <= 'z') {
            pattern += {'[', lower, static_cast<char>(lower - 'a' + 'A'), ']'};
        } else {
            pattern += c;
        }
    }
    return pattern;
}

void add_filter(GtkFileChooser* chooser, const FileFilter& filter) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
        gtk_file_filter_add_pattern(gtk_filter, pattern_for(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
}

// A shown dialog and what to call with its answer. The dialog's response handler owns it, and
// it holds the dialog's only reference until the answer comes.
struct ShownDialog {
    ObjectRef<GtkFileChooserNative> dialog;
    FilesDone done;
};

void free_file_names(GSList* names) { g_slist_free_full(names, g_free); }

// The chosen paths in the dialog's order; none when it was cancelled.
std::vector<std::string> chosen_paths(GtkNativeDialog* dialog, gint response) {
    std::vector<std::string> paths;
    if (response != GTK_RESPONSE_ACCEPT) return paths;
    const Owned<GSList, free_file_names> files{
        gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog))};
    for (const GSList* file = files.get(); file; file = file->next) {
        paths.emplace_back(static_cast<const char*>(file->data));
    }
    return paths;
}

// Answers once. Letting go of the dialog ends it after this signal, and its handler with it.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto& shown = *static_cast<ShownDialog*>(data);
    auto paths = chosen_paths(dialog, response);
    shown.dialog.reset();
    shown.done(std::move(paths));
}

// The first chosen path, for the dialogs that choose one.
FilesDone first_path(DialogDone done) {
    return [done = std::move(done)](std::vector<std::string> paths) {
        done(paths.empty() ? std::nullopt : std::optional<std::string>(std::move(paths.front())));
    };
}

std::unique_ptr<ShownDialog> new_dialog(const char* title, GtkWindow* parent,
                                        GtkFileChooserAction action,
                                        const std::vector<FileFilter>& filters, FilesDone done) {
    auto shown =
        std::make_unique<ShownDialog>(ObjectRef<GtkFileChooserNative>{gtk_file_chooser_native_new(
                                          title, parent, action, nullptr, nullptr)},
                                      std::move(done));
    for (const auto& filter : filters) add_filter(GTK_FILE_CHOOSER(shown->dialog.get()), filter);
    return shown;
}

void show_modal(std::unique_ptr<ShownDialog> shown) {
    auto* dialog = GTK_NATIVE_DIALOG(shown->dialog.get());
    gtk_native_dialog_set_modal(dialog, TRUE);
    connect_owning(dialog, "response", G_CALLBACK(on_response), std::move(shown));
    gtk_native_dialog_show(dialog);
}

}  // namespace

void show_save_dialog(GtkWindow* parent, const SaveDialogRequest& request, DialogDone done) {
    auto shown = new_dialog("Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, request.filters,
                            first_path(std::move(done)));
    auto* chooser = GTK_FILE_CHOOSER(shown->dialog.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    propose(chooser, request.default_path);
    show_modal(std::move(shown));
}

void show_open_dialog(GtkWindow* parent, const OpenDialogRequest& request, FilesDone done) {
    auto shown = new_dialog(request.multiple ? "Open Files" : "Open File", parent,
                            GTK_FILE_CHOOSER_ACTION_OPEN, request.filters, std::move(done));
    auto* chooser = GTK_FILE_CHOOSER(shown->dialog.get());
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    show_modal(std::move(shown));
}

void show_folder_dialog(GtkWindow* parent, const FolderDialogRequest& request, DialogDone done) {
    auto shown = new_dialog("Choose Folder", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {},
                            first_path(std::move(done)));
    auto* chooser = GTK_FILE_CHOOSER(shown->dialog.get());
    gtk_file_chooser_set_local_only(chooser, TRUE);
    std::error_code error;
    if (!request.start_folder.empty() &&
        std::filesystem::is_directory(request.start_folder, error)) {
        gtk_file_chooser_set_current_folder(chooser, request.start_folder.c_str());
    }
    show_modal(std::move(shown));
}

}  // namespace harvelo::shell
