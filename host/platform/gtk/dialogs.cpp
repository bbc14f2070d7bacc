// Message boxes and file dialogs. Each is called on a dialog thread: the dialog itself is built
// and shown on the main thread, modal to its window, and the thread waits for its one answer.
#include <string>

#include "host/platform/gtk/dialog_rules.h"
#include "host/platform/gtk/internal.h"

namespace kzv::platform::gtk {

namespace {

// Looks the text up in GTK's own "gtk30" translation domain, so these buttons and questions read
// like those of GTK's stock dialogs.
const char* gtk_text(const char* msgid) { return g_dgettext("gtk30", msgid); }

// What an untitled save dialog is called: the program speaks German, as the save dialog of its
// home platform does in German, whatever language GTK's own texts are in.
constexpr const char* kSaveTitle = "Speichern unter";

// Used only for buttons without a label of their own; an id outside the four standard ones gets
// the OK text.
std::string standard_label(int id) {
  switch (id) {
    case kButtonOk: return gtk_text("_OK");
    case kButtonCancel: return gtk_text("_Cancel");
    case kButtonYes: return gtk_text("_Yes");
    case kButtonNo: return gtk_text("_No");
    default: return gtk_text("_OK");
  }
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    // Info, and any value outside the enum, reaches the INFO return after the switch.
    case MessageKind::Info: break;
  }
  return GTK_MESSAGE_INFO;
}

const char* icon_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::Error: return "dialog-error";
    case MessageKind::Warning: return "dialog-warning";
    case MessageKind::Info: break;
  }
  return "dialog-information";
}

// GTK 3 message dialogs no longer draw an icon for their type, so the kind's icon is put
// beside the text, where they once drew it.
void add_kind_icon(GtkWidget* dialog, MessageKind kind) {
  // The icon goes into the box that holds the message area; if that parent is missing or is not a
  // box, the dialog is shown without an icon.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GtkWidget* row = area ? gtk_widget_get_parent(area) : nullptr;
  if (!row || !GTK_IS_BOX(row)) return;
  GtkWidget* image = gtk_image_new_from_icon_name(icon_name(kind), GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(image, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  // Moved to position 0 so the icon sits before the text rather than after it.
  gtk_box_reorder_child(GTK_BOX(row), image, 0);
}

// Keeps the answer with the dialog widget: it is dropped, answering "nothing" if still open,
// when the dialog goes away for any reason (including its window being destroyed).
template <class T>
void attach_answer(GtkPlatform::Impl& impl, GtkWidget* dialog, std::shared_ptr<Answer<T>> answer) {
  // impl.dialogs holds every dialog that has an answer attached; the first destroy handler takes
  // it out again.
  impl.dialogs.insert(dialog);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                     static_cast<GtkPlatform::Impl*>(data)->dialogs.erase(w);
                   }),
                   &impl);
  // The answer lives as a heap-held shared_ptr under the "kzv-answer" key; the destroy notifier
  // deletes that copy when the key is cleared or the object is finalized.
  g_object_set_data_full(G_OBJECT(dialog), "kzv-answer",
                         new std::shared_ptr<Answer<T>>(std::move(answer)), [](gpointer p) {
                           delete static_cast<std::shared_ptr<Answer<T>>*>(p);
                         });
  // Destroyed is as good as gone: others may keep the object itself alive for a while.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     // Clearing the key at "destroy" runs the delete notifier at once rather than
                     // at finalization.
                     g_object_set_data(G_OBJECT(w), "kzv-answer", nullptr);
                   }),
                   nullptr);
}

template <class T>
Answer<T>& answer_of(GtkDialog* dialog) {
  // Precondition: attach_answer was called on this dialog with the same T, and its "destroy" has
  // not run yet, since that clears the key.
  return **static_cast<std::shared_ptr<Answer<T>>*>(
      g_object_get_data(G_OBJECT(dialog), "kzv-answer"));
}

void make_modal(GtkWidget* dialog, GtkWindow* parent) {
  // Without a parent the dialog is still modal but is not transient for any window.
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer) {
  // Escape and the close button give GTK_RESPONSE_DELETE_EVENT: cancelled, no button.
  std::optional<int> pressed;
  // GTK's own responses are negative, so only positive ids count as a press; a button whose id is
  // zero or negative is reported as no press.
  if (response > 0) pressed = response;
  answer_of<std::optional<int>>(dialog).set(pressed);
  // Destroying the dialog after set runs the destroy handlers, which drop the answer and remove
  // the dialog from impl.dialogs.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const OfferedFilter& offered : offered_filters(filters)) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, offered.name.c_str());
    for (const std::string& pattern : offered.patterns) {
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter
  }
}

bool is_folder(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

// The filters are copied so that the response handler still has them after the lambda that built
// the dialog has returned.
struct SaveData {
  GtkPlatform::Impl* impl;
  std::vector<FileFilter> filters;
};

// The folder a save dialog without one of its own opens in before any file was chosen.
std::string save_fallback() {
  // A documents folder that is not set comes back null and is passed on as nullopt.
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  return save_fallback_folder(documents ? std::optional<std::string>(documents) : std::nullopt,
                              g_get_home_dir(), is_folder);
}

// The default extension may turn the chosen name into one that exists; that file is only
// replaced after the same question the chooser asks for the name it saw.
bool may_replace(GtkWindow* parent, const std::string& path) {
  gchar* base = g_path_get_basename(path.c_str());
  gchar* question = g_strdup_printf(
      gtk_text("A file named “%s” already exists.  Do you want to replace it?"), base);
  // The chooser is the parent, so the question is modal over the chooser itself and carries its
  // title.
  GtkWidget* ask = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question);
  g_free(question);
  g_free(base);
  gtk_window_set_title(GTK_WINDOW(ask), gtk_window_get_title(parent));
  GtkWidget* keep = gtk_dialog_add_button(GTK_DIALOG(ask), gtk_text("_Cancel"),
                                          GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(ask), gtk_text("_Replace"), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_CANCEL);
  // Focus and the default response both go to Cancel, so neither Return nor an accidental click
  // replaces a file.
  gtk_widget_grab_focus(keep);  // Return keeps the file
  // gtk_dialog_run blocks this response handler in a nested main loop until the question is
  // answered; the question is destroyed here, not in a handler.
  gint response = gtk_dialog_run(GTK_DIALOG(ask));
  gtk_widget_destroy(ask);
  return response == GTK_RESPONSE_ACCEPT;
}

void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* save = static_cast<SaveData*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file) {
      std::string picked = file;
      g_free(file);
      std::string path = with_default_extension(picked, save->filters);
      // When the path is unchanged, GTK's own overwrite confirmation has already asked about that
      // name, so no second question is needed.
      if (path != picked && g_file_test(path.c_str(), G_FILE_TEST_EXISTS) &&
          !may_replace(GTK_WINDOW(dialog), path)) {
        // Returning without set or destroy leaves the answer pending and the chooser open.
        return;  // the chooser stays open for another name
      }
      // The folder of the final path, with the extension added, is remembered as the start of
      // later save dialogs.
      save->impl->last_chosen_folder = folder_of_choice(path, false);
      chosen = std::move(path);
    }
  }
  // Cancel, a closed window and a null file name all answer nullopt.
  answer_of<std::optional<std::string>>(dialog).set(chosen);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_open_response(GtkDialog* dialog, gint response, gpointer data) {
  std::optional<std::vector<std::string>> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    // The list and every file name in it belong to the caller, so each name is freed after it is
    // copied, then the list itself.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* l = files; l; l = l->next) {
      paths.emplace_back(static_cast<const char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(files);
    if (!paths.empty()) {
      // Only the first path's folder is remembered; in folder selection it is the chosen folder
      // itself.
      bool folders = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)) ==
                     GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
      static_cast<GtkPlatform::Impl*>(data)->last_chosen_folder =
          folder_of_choice(paths.front(), folders);
      chosen = std::move(paths);
    }
  }
  answer_of<std::optional<std::vector<std::string>>>(dialog).set(chosen);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A save dialog puts the name into its name entry; an open dialog only preselects the file when it
// exists in the start folder, and ignores a name without a folder.
void apply_start(GtkFileChooser* chooser, const StartLocation& where, bool propose_name) {
  if (where.folder) gtk_file_chooser_set_current_folder(chooser, where.folder->c_str());
  if (where.name) {
    if (propose_name) {
      gtk_file_chooser_set_current_name(chooser, where.name->c_str());
    } else if (where.folder) {
      std::string file = *where.folder + "/" + *where.name;
      if (g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) {
        gtk_file_chooser_set_filename(chooser, file.c_str());
      }
    }
  }
}

}  // namespace

std::optional<int> show_message_box(GtkPlatform::Impl& impl, GtkPlatform& platform,
                                    const MessageSpec& spec) {
  // spec is captured by value, so the builder does not depend on the caller's object.
  return impl.on_main_and_wait<std::optional<int>>(
      [&impl, spec](std::shared_ptr<Answer<std::optional<int>>> answer) {
        // A null parent is handled by make_modal; the dialog then belongs to no window.
        GtkWindow* parent = impl.window_of(spec.window_label);
        GtkWidget* dialog =
            gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(spec.kind),
                                   GTK_BUTTONS_NONE, "%s", spec.message.c_str());
        make_modal(dialog, parent);
        gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
        add_kind_icon(dialog, spec.kind);
        for (const MessageButton& button : spec.buttons) {
          std::string label =
              button.label.empty() ? standard_label(button.id) : escape_mnemonic(button.label);
          gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), button.id);
        }
        if (!spec.buttons.empty()) {
          // The first button becomes the one Return presses.
          gtk_dialog_set_default_response(GTK_DIALOG(dialog), spec.buttons.front().id);
        }
        // Attached before the response handler is connected and the dialog shown, so every
        // response finds an answer to set.
        attach_answer(impl, dialog, std::move(answer));
        g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), nullptr);
        gtk_widget_show_all(dialog);
        gtk_window_present(GTK_WINDOW(dialog));
      },
      platform);
}

std::optional<std::string> show_save_dialog(GtkPlatform::Impl& impl, GtkPlatform& platform,
                                            const SaveSpec& spec) {
  return impl.on_main_and_wait<std::optional<std::string>>(
      [&impl, spec](std::shared_ptr<Answer<std::optional<std::string>>> answer) {
        GtkWindow* parent = impl.window_of(spec.window_label);
        // An untitled save dialog takes kSaveTitle, whatever language GTK's texts are in.
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            spec.title ? spec.title->c_str() : kSaveTitle, parent,
            GTK_FILE_CHOOSER_ACTION_SAVE, gtk_text("_Cancel"), GTK_RESPONSE_CANCEL,
            gtk_text("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
        make_modal(dialog, parent);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // GTK asks before overwriting the name the user typed; on_save_response asks again only
        // when the default extension changed that name.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_create_folders(chooser, spec.can_create_directories);
        // Local only, so gtk_file_chooser_get_filename yields a local path for the response
        // handler.
        gtk_file_chooser_set_local_only(chooser, TRUE);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        add_filters(chooser, spec.filters);
        // Left to GTK, a save dialog without a folder would open in the working directory.
        apply_start(chooser,
                    save_start_location(spec.default_path, is_folder, impl.last_chosen_folder,
                                        save_fallback()),
                    true);
        attach_answer(impl, dialog, std::move(answer));
        // The dialog owns SaveData through its "kzv-save" key and frees it when the dialog is
        // finalized; the response handler gets the bare pointer.
        auto* data = new SaveData{&impl, spec.filters};
        g_object_set_data_full(G_OBJECT(dialog), "kzv-save", data,
                               [](gpointer p) { delete static_cast<SaveData*>(p); });
        g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), data);
        gtk_widget_show_all(dialog);
        gtk_window_present(GTK_WINDOW(dialog));
      },
      platform);
}

std::optional<std::vector<std::string>> show_open_dialog(GtkPlatform::Impl& impl,
                                                         GtkPlatform& platform,
                                                         const OpenSpec& spec) {
  return impl.on_main_and_wait<std::optional<std::vector<std::string>>>(
      [&impl, spec](std::shared_ptr<Answer<std::optional<std::vector<std::string>>>> answer) {
        GtkWindow* parent = impl.window_of(spec.window_label);
        GtkFileChooserAction action =
            spec.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
        // Without a title of its own, an open dialog takes GTK's translated title for its action.
        const char* title = spec.title ? spec.title->c_str()
                            : spec.directory ? gtk_text("Select a folder")
                                             : gtk_text("Open File");
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            title, parent, action, gtk_text("_Cancel"), GTK_RESPONSE_CANCEL,
            spec.directory ? gtk_text("_Select") : gtk_text("_Open"), GTK_RESPONSE_ACCEPT,
            nullptr);
        make_modal(dialog, parent);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, spec.multiple);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        // A folder chooser gets no filters, so the spec's filters are ignored for it.
        if (!spec.directory) add_filters(chooser, spec.filters);
        if (spec.default_path) {
          // Without a default path, an open dialog keeps GTK's own start folder;
          // last_chosen_folder is updated by open dialogs but only read by save dialogs.
          apply_start(chooser, start_location(*spec.default_path, is_folder), false);
        }
        attach_answer(impl, dialog, std::move(answer));
        // impl is passed so that on_open_response can store the last chosen folder in it.
        g_signal_connect(dialog, "response", G_CALLBACK(on_open_response), &impl);
        gtk_widget_show_all(dialog);
        gtk_window_present(GTK_WINDOW(dialog));
      },
      platform);
}

}  // namespace kzv::platform::gtk
