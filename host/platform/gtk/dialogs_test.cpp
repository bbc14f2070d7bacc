// Message boxes and file dialogs shown for real and answered with the keyboard, as a person
// would; a dialog thread waits for each, as the dialog service does.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "host/platform/gtk/gtk_platform.h"
#include "host/platform/gtk/testkit/test_host.h"
#include "host/platform/gtk/testkit/x_session.h"

namespace kzv::platform::gtk {
namespace {

using namespace kzv::gtktest;
namespace fs = std::filesystem;

constexpr const char* kPage = R"HTML(<!doctype html><html><body><script>
  addEventListener('load', () => window.kzvNative.postMessage('loaded'));
</script></body></html>)HTML";

// The dialog window that is open now, found on the main thread.
template <class Type>
GtkWidget* open_dialog_of() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, Type::type()) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(all);
  return found;
}
struct MessageDialogType {
  static GType type() { return GTK_TYPE_MESSAGE_DIALOG; }
};
struct FileDialogType {
  static GType type() { return GTK_TYPE_FILE_CHOOSER_DIALOG; }
};

// Keeps GIO's worker threads busy for `hold`, as on a machine whose file work lags behind: the
// file chooser's own queries (its start folder among them) wait until then.
void hold_gio_workers(std::chrono::milliseconds hold) {
  gint64 until = g_get_monotonic_time() + std::chrono::microseconds(hold).count();
  for (int i = 0; i < 24; i++) {
    GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
    g_task_set_task_data(task, reinterpret_cast<gpointer>(until), nullptr);
    g_task_run_in_thread(task, [](GTask*, gpointer, gpointer data, GCancellable*) {
      while (g_get_monotonic_time() < reinterpret_cast<gint64>(data)) g_usleep(20000);
    });
    g_object_unref(task);
  }
}

std::string button_text(GtkWidget* dialog, int id) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), id);
  if (!button) return "";
  const char* label = gtk_button_get_label(GTK_BUTTON(button));
  return label ? label : "";
}

// A home of the test process's own, set before GLib first reads it: XDG user folders naming a
// documents folder "Dokumente" that exists, so where a save dialog starts before any choice is
// known, and the session's shared home is left alone.
class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kzv-gtk-dialogs-home-" + std::to_string(::getpid()));
    remove_tree(root);
    home = root / "home";
    documents = home / "Dokumente";
    fs::create_directories(documents);
    fs::create_directories(root / "config");
    fs::create_directories(root / "data");
    std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  }
  void TearDown() override { remove_tree(root); }

  static inline fs::path root, home, documents;
};
[[maybe_unused]] const auto* private_home = ::testing::AddGlobalTestEnvironment(new PrivateHome);

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const XSession& x = x_session();
    if (!x.ok) GTEST_SKIP() << x.reason;
    if (!x.window_manager) GTEST_SKIP() << "no window manager (openbox) to focus the dialogs";
    host.pages["/index.html"] = {"text/html", kPage};
    spec.label = "main";
    spec.title = "Hauptfenster";
    spec.start_url = "kelvaro://localhost/";
    dir = fs::temp_directory_path() / ("kzv-gtk-dialogs-" + std::to_string(::getpid()));
    remove_tree(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    remove_tree(dir);
  }

  void with_window(const std::function<void()>& script) {
    run_scenario(
        platform, [&] { ASSERT_TRUE(platform.create_window(spec, host).ok()); },
        [&] {
          ASSERT_TRUE(host.wait_message("loaded"));
          ASSERT_TRUE(find_window(spec.title));
          script();
        });
  }

  // Starts `ask` on a dialog thread of its own; the answer comes through the future.
  template <class F>
  auto on_dialog_thread(F ask) {
    std::packaged_task<decltype(ask())()> task(std::move(ask));
    auto answer = task.get_future();
    std::thread(std::move(task)).detach();
    return answer;
  }

  // Waits until a dialog titled `title` has the keyboard focus, then presses `keys`.
  void answer_with(const std::string& title, const std::vector<std::string>& keys) {
    auto window = find_window(title);
    ASSERT_TRUE(window) << "no dialog titled " << title;
    ASSERT_TRUE(wait_until([&] {
      return run_command({"xdotool", "getactivewindow"}).out.find(*window) == 0;
    })) << "the dialog did not get the focus";
    // A file chooser learns its start folder asynchronously, and until then it drops Return
    // without a word: on a busy machine that can be well after it shows and has the focus.
    ASSERT_TRUE(wait_until([&] {
      return on_main(platform, [] {
        GtkWidget* chooser = open_dialog_of<FileDialogType>();
        if (!chooser) return true;
        gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
        g_free(folder);
        return folder != nullptr;
      });
    }, 20s)) << "the chooser never learned its folder";
    std::this_thread::sleep_for(300ms);
    press(keys);
  }

  // Presses `keys` in the dialog that has the focus; "wait:question" and "wait:chooser" wait
  // until the replace question, or the chooser alone, is the active window.
  void press(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
      if (key == "wait:question" || key == "wait:chooser") {
        // until that dialog is the active window
        bool question = key == "wait:question";
        ASSERT_TRUE(wait_until([&] {
          return on_main(platform, [question] {
            GtkWidget* q = open_dialog_of<MessageDialogType>();
            GtkWidget* c = open_dialog_of<FileDialogType>();
            if (question) return q && gtk_window_is_active(GTK_WINDOW(q));
            return c && !q && gtk_window_is_active(GTK_WINDOW(c));
          });
        })) << key;
        std::this_thread::sleep_for(200ms);
        continue;
      }
      if (key.rfind("type:", 0) == 0) {
        ASSERT_TRUE(xdotool({"type", "--delay", "20", key.substr(5)}));
      } else {
        ASSERT_TRUE(xdotool({"key", key}));
      }
      std::this_thread::sleep_for(150ms);
    }
  }

  // "vorhanden.kzv" in the folder, for a proposed "vorhanden" that the default extension turns
  // into it. The chooser's name field completes a name to the one file it begins, once the
  // folder has loaded while the field has the focus (late, on a busy machine): "vorhanden" would
  // become "vorhanden.kzv" and meet GTK's own question instead of the program's. A second file
  // that begins the same way leaves nothing to complete.
  void existing_kzv() {
    std::ofstream(dir / "vorhanden.kzv") << "x";
    std::ofstream(dir / "vorhanden-alt.kzv") << "x";
  }

  MessageSpec message(const std::string& title, std::vector<MessageButton> buttons,
                      MessageKind kind = MessageKind::Info) {
    MessageSpec m;
    m.window_label = "main";
    m.title = title;
    m.message = "Eine Nachricht";
    m.kind = kind;
    m.buttons = std::move(buttons);
    return m;
  }

  GtkPlatform platform{GtkPlatformOptions{}};
  TestHost host;
  WindowSpec spec;
  fs::path dir;
};

TEST_F(DialogTest, MessageBoxesShowTheirKindButtonsAndAnswerThePressedOne) {
  struct Case {
    const char* title;
    MessageKind kind;
    std::vector<MessageButton> buttons;
    std::vector<std::string> keys;
    GtkMessageType shown_type;
    const char* icon;                 // the icon shown beside the text
    std::vector<std::string> labels;  // as shown, by button
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"Eins", MessageKind::Info, {{kButtonOk, ""}}, {"Return"}, GTK_MESSAGE_INFO, "dialog-information",
       {"_OK"}, kButtonOk},
      {"Zwei", MessageKind::Error, {{kButtonOk, ""}, {kButtonCancel, ""}}, {"Escape"},
       GTK_MESSAGE_ERROR, "dialog-error", {"_OK", "_Cancel"}, std::nullopt},
      {"Drei", MessageKind::Warning, {{kButtonYes, ""}, {kButtonNo, ""}}, {"alt+n"},
       GTK_MESSAGE_WARNING, "dialog-warning", {"_Yes", "_No"}, kButtonNo},
      {"Vier", MessageKind::Info, {{1000, "Weiter"}}, {"Return"}, GTK_MESSAGE_INFO,
       "dialog-information", {"Weiter"}, 1000},
      // a label is shown as it is, an underscore included
      {"Fünf", MessageKind::Info, {{1004, "Ja_a"}, {1008, "Nein"}, {1001, "Abbruch"}},
       {"Return"}, GTK_MESSAGE_INFO, "dialog-information", {"Ja__a", "Nein", "Abbruch"}, 1004},
  };
  with_window([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.title);
      auto answer = on_dialog_thread([&] { return platform.message_box(message(c.title, c.buttons, c.kind)); });
      ASSERT_TRUE(find_window(c.title));
      auto shown = on_main(platform, [&] {
        struct Shown {
          GtkMessageType type;
          std::vector<std::string> icons;  // icon names of the images beside the text
          std::vector<std::string> labels;
          bool modal_to_main;
          std::string text;
        } s{};
        GtkWidget* d = open_dialog_of<MessageDialogType>();
        if (!d) return s;
        g_object_get(d, "message-type", &s.type, nullptr);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(d));
        GList* row = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(area)));
        for (GList* l = row; l; l = l->next) {
          if (!GTK_IS_IMAGE(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
          const gchar* name = nullptr;
          gtk_image_get_icon_name(GTK_IMAGE(l->data), &name, nullptr);
          s.icons.emplace_back(name ? name : "");
        }
        g_list_free(row);
        for (const MessageButton& b : c.buttons) s.labels.push_back(button_text(d, b.id));
        GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(d));
        s.modal_to_main = parent && gtk_window_get_modal(GTK_WINDOW(d)) &&
                          std::string(gtk_window_get_title(parent)) == "Hauptfenster";
        gchar* text = nullptr;
        g_object_get(d, "text", &text, nullptr);
        s.text = text ? text : "";
        g_free(text);
        return s;
      });
      EXPECT_EQ(shown.type, c.shown_type);
      EXPECT_EQ(shown.icons, std::vector<std::string>{c.icon});
      EXPECT_EQ(shown.labels, c.labels);
      EXPECT_TRUE(shown.modal_to_main);
      EXPECT_EQ(shown.text, "Eine Nachricht");
      answer_with(c.title, c.keys);
      ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "no answer";
      EXPECT_EQ(answer.get(), c.expected);
    }
  });
}

TEST_F(DialogTest, AWaitingDialogThreadIsReleasedWhenItsWindowCloses) {
  std::future<std::optional<int>> answer;
  with_window([&] {
    answer = on_dialog_thread(
        [&] { return platform.message_box(message("Offen", {{kButtonOk, ""}})); });
    ASSERT_TRUE(find_window("Offen"));
    platform.post_to_main([this] { platform.close("main"); });
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
  });
  ASSERT_TRUE(answer.valid());
  EXPECT_EQ(answer.get(), std::nullopt);
  // Once the loop has ended a dialog answers at once instead of waiting for ever.
  auto late = on_dialog_thread([&] { return platform.message_box(message("Spät", {{kButtonOk, ""}})); });
  ASSERT_EQ(late.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(late.get(), std::nullopt);
}

TEST_F(DialogTest, AWaitingDialogThreadIsReleasedWhenTheLoopEnds) {
  std::future<std::optional<std::string>> answer;
  with_window([&] {
    SaveSpec save;
    save.window_label = "main";
    save.title = "Speichern";
    answer = on_dialog_thread([&, save] { return platform.save_dialog(save); });
    ASSERT_TRUE(find_window("Speichern"));
    // the scenario quits the loop with the dialog still open
  });
  ASSERT_TRUE(answer.valid());
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get(), std::nullopt);
}

TEST_F(DialogTest, ADialogAskedForOnTheMainThreadAnswersNothingInsteadOfHanging) {
  with_window([&] {
    auto answer = on_main(platform, [this] {
      return platform.message_box(message("Haupt", {{kButtonOk, ""}}));
    });
    EXPECT_EQ(answer, std::nullopt);
  });
}

TEST_F(DialogTest, SaveDialogStartsAtTheDefaultPathAndAppendsTheDefaultExtension) {
  existing_kzv();
  fs::create_directories(dir / "ordner");
  const std::vector<FileFilter> kzv = {{"KZV Datei", {"kzv"}}};
  struct Case {
    const char* title;
    std::string default_path;
    std::vector<FileFilter> filters;
    std::vector<std::string> keys;
    std::optional<fs::path> expected;
    std::vector<std::string> filter_names;
    bool slow_files = false;
  };
  const Case cases[] = {
      // the folder and the proposed name come from the default path; the extension is added
      {"S1", (dir / "liste").string(), kzv, {"Return"}, dir / "liste.kzv", {"KZV Datei"}},
      // a name typed over the proposal
      {"S2", (dir / "liste.kzv").string(), kzv, {"ctrl+a", "type:anders", "Return"},
       dir / "anders.kzv", {"KZV Datei"}},
      // a typed extension stays, and without filters "All Files" is offered
      {"S3", (dir / "liste").string(), {}, {"ctrl+a", "type:notiz.txt", "Return"},
       dir / "notiz.txt", {"All Files"}},
      // an existing folder is where the dialog opens
      {"S4", (dir / "ordner").string(), kzv, {"type:neu", "Return"}, dir / "ordner" / "neu.kzv",
       {"KZV Datei"}},
      {"S5", (dir / "liste").string(), kzv, {"Escape"}, std::nullopt, {"KZV Datei"}},
      // the name with the added extension exists: asked first; Return keeps "Cancel", so the
      // chooser stays, and Escape then cancels it
      {"S6", (dir / "vorhanden").string(), kzv,
       {"Return", "wait:question", "Return", "wait:chooser", "Escape"}, std::nullopt,
       {"KZV Datei"}},
      // the same, replaced
      {"S7", (dir / "vorhanden").string(), kzv, {"Return", "wait:question", "alt+r"},
       dir / "vorhanden.kzv",
       {"KZV Datei"}},
      // as S1, with the machine's file work lagging: the chooser shows and has the focus before
      // it knows its folder, and takes Return only once it does
      {"S8", (dir / "liste").string(), kzv, {"Return"}, dir / "liste.kzv", {"KZV Datei"}, true},
      // as S6 with the folder loading late: the proposed name stays as it was proposed
      {"S9", (dir / "vorhanden").string(), kzv,
       {"Return", "wait:question", "Return", "wait:chooser", "Escape"}, std::nullopt,
       {"KZV Datei"}, true},
  };
  with_window([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.title);
      SaveSpec save;
      save.window_label = "main";
      save.title = c.title;
      save.filters = c.filters;
      save.default_path = c.default_path;
      save.can_create_directories = true;
      if (c.slow_files) hold_gio_workers(2s);
      auto answer = on_dialog_thread([&] { return platform.save_dialog(save); });
      ASSERT_TRUE(find_window(c.title));
      auto names = on_main(platform, [] {
        std::vector<std::string> out;
        GtkWidget* d = open_dialog_of<FileDialogType>();
        if (!d) return out;
        GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(d));
        for (GSList* l = filters; l; l = l->next) {
          out.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(l->data)));
        }
        g_slist_free(filters);
        return out;
      });
      EXPECT_EQ(names, c.filter_names);
      answer_with(c.title, c.keys);
      ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "no answer";
      auto got = answer.get();
      if (c.expected) {
        ASSERT_TRUE(got);
        EXPECT_EQ(fs::path(*got), *c.expected);
      } else {
        EXPECT_EQ(got, std::nullopt);
      }
    }
  });
}

TEST_F(DialogTest, ASaveDialogGivenOnlyANameStartsWhereTheLastFileWasChosen) {
  // The working directory is a folder of its own, so a dialog left to GTK shows it.
  const fs::path started_in = dir / "gestartet";
  fs::create_directories(started_in);
  fs::create_directories(dir / "ordner");
  std::ofstream(dir / "ordner" / "b.tsv") << "x";
  const fs::path cwd = fs::current_path();
  fs::current_path(started_in);
  struct BackTo {
    fs::path cwd;
    ~BackTo() { fs::current_path(cwd); }
  } back{cwd};
  // The folder the open chooser shows, once it knows it.
  auto shown_folder = [&] {
    return on_main(platform, [] {
      GtkWidget* d = open_dialog_of<FileDialogType>();
      gchar* folder = d ? gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d)) : nullptr;
      std::string out = folder ? folder : "";
      g_free(folder);
      return out;
    });
  };
  auto save = [&](const std::string& title, std::optional<std::string> default_path,
                  const std::vector<std::string>& keys, fs::path expected_folder) {
    SCOPED_TRACE(title);
    SaveSpec spec;
    spec.window_label = "main";
    spec.title = title;
    spec.filters = {{"KZV Datei", {"kzv"}}};
    spec.default_path = std::move(default_path);
    auto answer = on_dialog_thread([&] { return platform.save_dialog(spec); });
    EXPECT_TRUE(find_window(title));
    answer_with(title, {});
    EXPECT_EQ(fs::path(shown_folder()), expected_folder);
    press(keys);
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready) << "no answer";
    return answer.get();
  };
  with_window([&] {
    ASSERT_EQ(on_main(platform, [] { return std::string(g_get_home_dir()); }),
              PrivateHome::home.string());
    // Before any choice: the documents folder, although the program runs in another.
    EXPECT_EQ(save("Erst", "besetzung.kzv", {"Escape"}, PrivateHome::documents), std::nullopt);
    // A file saved in a folder by its full name: the next save with only a name starts there.
    auto first = save("Zwei", "besetzung.kzv",
                      {"ctrl+a", "type:" + (dir / "a.kzv").string(), "Return"},
                      PrivateHome::documents);
    ASSERT_TRUE(first);
    EXPECT_EQ(fs::path(*first), dir / "a.kzv");
    EXPECT_EQ(save("Drei", "besetzung.kzv", {"Escape"}, dir), std::nullopt);
    // A cancelled dialog changes nothing; no default path at all starts there as well.
    EXPECT_EQ(save("Vier", std::nullopt, {"Escape"}, dir), std::nullopt);
    // A file opened counts as a choice too.
    OpenSpec open;
    open.window_label = "main";
    open.title = "Öffnen";
    open.default_path = (dir / "ordner").string();
    auto opened = on_dialog_thread([&] { return platform.open_dialog(open); });
    answer_with("Öffnen", {"ctrl+l", "type:" + (dir / "ordner" / "b.tsv").string(), "Return"});
    ASSERT_EQ(opened.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(opened.get());
    EXPECT_EQ(save("Fünf", "besetzung.kzv", {"Escape"}, dir / "ordner"), std::nullopt);
    // A default path with a folder still wins.
    EXPECT_EQ(save("Sechs", (dir / "liste.kzv").string(), {"Escape"}, dir), std::nullopt);
  });
}

TEST_F(DialogTest, AnUntitledSaveDialogAndItsReplaceQuestionAreCalledSpeichernUnter) {
  existing_kzv();
  // The titles of the chooser and of the question over it, from the X windows and from GTK.
  auto titles = [&] {
    return on_main(platform, [] {
      std::vector<std::string> out;
      for (GtkWidget* d : {open_dialog_of<FileDialogType>(), open_dialog_of<MessageDialogType>()}) {
        const char* title = d ? gtk_window_get_title(GTK_WINDOW(d)) : nullptr;
        out.emplace_back(title ? title : "");
      }
      return out;
    });
  };
  with_window([&] {
    for (std::optional<std::string> given : {std::optional<std::string>(), std::optional<std::string>("Liste sichern")}) {
      std::string title = given.value_or("Speichern unter");
      SCOPED_TRACE(title);
      SaveSpec save;
      save.window_label = "main";
      save.title = given;
      save.filters = {{"KZV Datei", {"kzv"}}};
      save.default_path = (dir / "vorhanden").string();
      auto answer = on_dialog_thread([&] { return platform.save_dialog(save); });
      ASSERT_TRUE(find_window(title)) << "no chooser titled " << title;
      // Return on the proposed name asks before replacing the file; Return there keeps it.
      answer_with(title, {"Return", "wait:question"});
      EXPECT_EQ(titles(), (std::vector<std::string>{title, title}));
      auto windows = run_command({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
      EXPECT_EQ(std::count(windows.out.begin(), windows.out.end(), '\n'), 2) << windows.out;
      press({"Return", "wait:chooser", "Escape"});
      ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "no answer";
      EXPECT_EQ(answer.get(), std::nullopt);
    }
  });
}

TEST_F(DialogTest, OpenDialogAnswersThePickedPaths) {
  std::ofstream(dir / "a.tsv") << "x";
  with_window([&] {
    OpenSpec open;
    open.window_label = "main";
    open.title = "Öffnen";
    open.default_path = dir.string();
    open.filters = {{"TSV", {"tsv"}}};
    auto answer = on_dialog_thread([&] { return platform.open_dialog(open); });
    ASSERT_TRUE(find_window("Öffnen"));
    answer_with("Öffnen", {"ctrl+l", "type:" + (dir / "a.tsv").string(), "Return"});
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    auto got = answer.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::vector<std::string>{(dir / "a.tsv").string()});

    open.title = "Öffnen abbrechen";
    auto cancelled = on_dialog_thread([&] { return platform.open_dialog(open); });
    answer_with("Öffnen abbrechen", {"Escape"});
    ASSERT_EQ(cancelled.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(cancelled.get(), std::nullopt);
  });
}

}  // namespace
}  // namespace kzv::platform::gtk
