/*
 * Tests the dialog service against a fake platform that records each box and dialog and replays
 * queued answers. The message cases pin down the title, kind, buttons and reply text, and the
 * confirm and ask cases pin down their boolean. Save and open are checked for the spec handed to
 * the platform and for what the file-access service then allows. A last test checks that a box is
 * shown on a thread other than both the task's and the test's.
 */
#include "host/services/dialog/dialog_service.h"

#include <gtest/gtest.h>

#include "host/testing/service_env.h"
#include "host/services/fs/fs_service.h"

namespace kzv::platform {
// Found by argument lookup when the tests compare button lists.
static bool operator==(const MessageButton& a, const MessageButton& b) {
  // Compares ids and labels only, which is enough for EXPECT_EQ on button lists.
  return a.id == b.id && a.label == b.label;
}
}  // namespace kzv::platform

namespace kzv {
namespace {

using platform::MessageButton;
using platform::MessageKind;
using testing::run;
using testing::value;

// Prints buttons as {id,label} pairs, e.g. {1000,Weiter}, so that a mismatch reads plainly.
std::string show(const std::vector<MessageButton>& buttons) {
  std::string out;
  for (const auto& b : buttons) out += "{" + std::to_string(b.id) + "," + b.label + "}";
  return out;
}

class DialogServiceTest : public ::testing::Test {
 protected:
  // Runs a dialog command as the default test call.
  Result<Reply> call(const std::string& name, json args) {
    return run(platform, service, name, std::move(args));
  }
  // Whether the file-access service lets a command touch `path` (through `exists`).
  bool fs_allows(const std::string& path) {
    auto r = run(platform, fs, "exists", {{"path", path}});
    if (!r.ok()) {
      // Any failure other than the forbidden-path error for exactly this path is flagged, so a
      // different error cannot pass as a refusal.
      EXPECT_EQ(r.error(), "forbidden path: " + path);
    }
    return r.ok();
  }

  platform::FakePlatform platform;
  testing::TestEnv t{platform};
  Service service = make_dialog_service(t.env);
  // Built from the same environment as the dialog service, so grants made by a dialog show through
  // this service.
  Service fs = make_fs_service(t.env);
};

TEST_F(DialogServiceTest, MessageBoxes) {
  using B = std::vector<MessageButton>;
  struct Case {
    json args;
    std::optional<int> pressed;
    std::string title;
    MessageKind kind;
    B buttons;
    std::string result;
  };
  const std::string product = "VeltraneDB Kelvaro";
  // From these cases: no answer reads as Cancel, even for a lone ok button. Kind matches without
  // regard to case, and an unknown kind such as critical falls back to Info. Custom labels take
  // ids of 1000 and up, standard buttons carry empty labels, and an explicit buttons value
  // overrides okButtonLabel. A pressed id that is not in the set reads as Cancel.
  const Case cases[] = {
      {{{"message", "x"}}, 1, product, MessageKind::Info, {{1, ""}}, "Ok"},
      {{{"message", "x"}}, std::nullopt, product, MessageKind::Info, {{1, ""}}, "Cancel"},
      {{{"message", "meow"}, {"title", "🐱 car"}, {"kind", "info"}}, 1, "🐱 car",
       MessageKind::Info, {{1, ""}}, "Ok"},
      {{{"message", "x"}, {"kind", "ERROR"}}, 1, product, MessageKind::Error, {{1, ""}}, "Ok"},
      {{{"message", "x"}, {"kind", "Warning"}}, 1, product, MessageKind::Warning, {{1, ""}}, "Ok"},
      {{{"message", "x"}, {"kind", "critical"}}, 1, product, MessageKind::Info, {{1, ""}}, "Ok"},
      {{{"message", "x"}, {"okButtonLabel", "Weiter"}}, 1000, product, MessageKind::Info,
       {{1000, "Weiter"}}, "Weiter"},
      {{{"message", "x"}, {"buttons", "OkCancel"}}, 2, product, MessageKind::Info,
       {{1, ""}, {2, ""}}, "Cancel"},
      {{{"message", "x"}, {"buttons", "YesNo"}}, 7, product, MessageKind::Info,
       {{6, ""}, {7, ""}}, "No"},
      {{{"message", "x"}, {"buttons", "YesNoCancel"}}, 6, product, MessageKind::Info,
       {{6, ""}, {7, ""}, {2, ""}}, "Yes"},
      {{{"message", "x"}, {"buttons", {{"OkCustom", "Los"}}}}, 1000, product, MessageKind::Info,
       {{1000, "Los"}}, "Los"},
      {{{"message", "x"}, {"buttons", {{"OkCancelCustom", {"Speichern", "Verwerfen"}}}}}, 1001,
       product, MessageKind::Info, {{1000, "Speichern"}, {1001, "Verwerfen"}}, "Verwerfen"},
      {{{"message", "x"}, {"buttons", {{"YesNoCancelCustom", {"Ja", "Nein", "Abbrechen"}}}}}, 1008,
       product, MessageKind::Info, {{1004, "Ja"}, {1008, "Nein"}, {1001, "Abbrechen"}}, "Nein"},
      // The button set wins over the label; an id the box was not given reads as a cancel.
      {{{"message", "x"}, {"okButtonLabel", "Weiter"}, {"buttons", "YesNo"}}, 6, product,
       MessageKind::Info, {{6, ""}, {7, ""}}, "Yes"},
      {{{"message", "x"}, {"buttons", "OkCancel"}}, 42, product, MessageKind::Info,
       {{1, ""}, {2, ""}}, "Cancel"},
  };
  // Every call shows exactly one more box, so this count catches a case that shows none or two.
  size_t shown = 0;
  for (const auto& c : cases) {
    // Queued before the call, so the fake returns this id as the pressed button.
    platform.answer_message(c.pressed);
    auto r = call("message", c.args);
    ASSERT_TRUE(r.ok()) << c.args.dump() << ": " << r.error();
    EXPECT_EQ(value(r), c.result) << c.args.dump();
    auto boxes = platform.messages_shown();
    ASSERT_EQ(boxes.size(), ++shown);
    const auto& box = boxes.back();
    // The box is tied to the window of the default test call.
    EXPECT_EQ(box.window_label, "main");
    EXPECT_EQ(box.message, c.args["message"]);
    // Without a title argument, the box carries the package name.
    EXPECT_EQ(box.title, c.title) << c.args.dump();
    EXPECT_EQ(box.kind, c.kind) << c.args.dump();
    EXPECT_EQ(box.buttons, c.buttons) << c.args.dump() << " got " << show(box.buttons);
  }
}

TEST_F(DialogServiceTest, MessageArgumentErrors) {
  struct Case {
    json args;
    std::string error;
  };
  // Each error is reported against the argument at fault. Buttons errors name the accepted
  // variants or the tuple size expected, e.g. one label for OkCancelCustom gives invalid length 1.
  const Case cases[] = {
      {{{"title", "t"}}, "invalid args `message` for command `message`: missing field `message`"},
      {{{"message", "x"}, {"kind", 5}},
       "invalid args `kind` for command `message`: invalid type: integer `5`, expected a string"},
      {{{"message", "x"}, {"buttons", "Maybe"}},
       "invalid args `buttons` for command `message`: unknown variant `Maybe`, expected one of "
       "`Ok`, `OkCancel`, `YesNo`, `YesNoCancel`, `OkCustom`, `OkCancelCustom`, "
       "`YesNoCancelCustom`"},
      {{{"message", "x"}, {"buttons", {{"OkCancelCustom", {"a"}}}}},
       "invalid args `buttons` for command `message`: invalid length 1, expected a tuple of size 2"},
      {{{"message", "x"}, {"buttons", {{"OkCustom", 1}}}},
       "invalid args `buttons` for command `message`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = call("message", c.args);
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_TRUE(platform.messages_shown().empty());  // nothing is shown for a bad call
}

TEST_F(DialogServiceTest, ConfirmAndAsk) {
  using B = std::vector<MessageButton>;
  struct Case {
    const char* command;
    json args;
    std::optional<int> pressed;
    B buttons;
    bool result;
  };
  // Without labels, confirm shows ids 1 and 2 and ask shows 6 and 7. Any label switches to ids
  // 1000 and 1001, with the default text filling the unlabelled one. In these cases only the first
  // id of each pair counts as accepted, and no answer counts as refused.
  const Case cases[] = {
      {"confirm", {{"message", "?"}}, 1, {{1, ""}, {2, ""}}, true},
      {"confirm", {{"message", "?"}}, 2, {{1, ""}, {2, ""}}, false},
      {"confirm", {{"message", "?"}}, std::nullopt, {{1, ""}, {2, ""}}, false},  // Escape
      {"confirm", {{"message", "?"}, {"okButtonLabel", "Ja"}}, 1000,
       {{1000, "Ja"}, {1001, "Cancel"}}, true},
      {"confirm", {{"message", "?"}, {"okButtonLabel", "Ja"}}, 1001,
       {{1000, "Ja"}, {1001, "Cancel"}}, false},
      {"confirm", {{"message", "?"}, {"cancelButtonLabel", "Nein"}}, 1000,
       {{1000, "Ok"}, {1001, "Nein"}}, true},
      {"confirm", {{"message", "?"}, {"cancelButtonLabel", "Nein"}}, 1001,
       {{1000, "Ok"}, {1001, "Nein"}}, false},
      // A cancel button labelled "Ok" is still the cancel button.
      {"confirm", {{"message", "?"}, {"okButtonLabel", "Weiter"}, {"cancelButtonLabel", "Ok"}},
       1001, {{1000, "Weiter"}, {1001, "Ok"}}, false},
      {"ask", {{"message", "?"}}, 6, {{6, ""}, {7, ""}}, true},
      {"ask", {{"message", "?"}}, 7, {{6, ""}, {7, ""}}, false},
      {"ask", {{"message", "?"}, {"okButtonLabel", "Ja"}}, 1000, {{1000, "Ja"}, {1001, "No"}},
       true},
  };
  for (const auto& c : cases) {
    platform.answer_message(c.pressed);
    auto r = call(c.command, c.args);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(value(r), c.result) << c.command << " " << c.args.dump();
    EXPECT_EQ(platform.messages_shown().back().buttons, c.buttons)
        << c.command << " " << c.args.dump() << " got "
        << show(platform.messages_shown().back().buttons);
  }
}

TEST_F(DialogServiceTest, SaveBuildsTheDialogAndOpensExactlyTheChosenFile) {
  const std::string folder = platform.temp_root() + "/Documents";
  platform.answer_save(folder + "/liste.kzv");
  auto r = call("save", {{"options",
                          {{"filters", {{{"name", "KZV Datei"}, {"extensions", {"kzv"}}}}},
                           {"canCreateDirectories", true},
                           {"defaultPath", "liste.kzv"}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(value(r), folder + "/liste.kzv");
  // The first recorded spec is the one handed to the platform; no title was given, so it stays
  // unset.
  auto spec = platform.saves_shown().at(0);
  EXPECT_EQ(spec.window_label, "main");
  EXPECT_EQ(spec.title, std::nullopt);
  ASSERT_EQ(spec.filters.size(), 1u);
  EXPECT_EQ(spec.filters[0].name, "KZV Datei");
  EXPECT_EQ(spec.filters[0].extensions, std::vector<std::string>{"kzv"});
  EXPECT_EQ(spec.default_path, "liste.kzv");
  EXPECT_TRUE(spec.can_create_directories);

  // Only the chosen file is granted; a sibling and the folder itself stay forbidden.
  EXPECT_TRUE(fs_allows(folder + "/liste.kzv"));
  EXPECT_FALSE(fs_allows(folder + "/andere.kzv"));
  EXPECT_FALSE(fs_allows(folder));
}

TEST_F(DialogServiceTest, SaveDefaultsCancelAndBadOptions) {
  // A cancelled save still records its spec, here with every default.
  platform.answer_save(std::nullopt);
  auto cancelled = call("save", {{"options", json::object()}});
  ASSERT_TRUE(cancelled.ok());
  EXPECT_TRUE(value(cancelled).is_null());
  auto spec = platform.saves_shown().at(0);
  EXPECT_TRUE(spec.filters.empty());
  EXPECT_EQ(spec.default_path, std::nullopt);
  EXPECT_FALSE(spec.can_create_directories);

  platform.answer_save(std::nullopt);
  ASSERT_TRUE(call("save", json::object()).ok());  // no options at all
  platform.answer_save(std::nullopt);
  ASSERT_TRUE(call("save", {{"options", {{"title", "Speichern unter"}}}}).ok());
  // The third recorded spec, after the two cancelled saves.
  EXPECT_EQ(platform.saves_shown().at(2).title, "Speichern unter");

  struct Case {
    json options;
    std::string reason;
  };
  const Case cases[] = {
      {{{"filters", {{{"name", "x"}}}}}, "missing field `extensions`"},
      {{{"filters", {{{"name", "x"}, {"extensions", "kzv"}}}}},
       "invalid type: string \"kzv\", expected a sequence"},
      {{{"defaultPath", 3}}, "invalid type: integer `3`, expected a string"},
      {{{"canCreateDirectories", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    auto r = call("save", {{"options", c.options}});
    ASSERT_FALSE(r.ok()) << c.options.dump();
    // Every reason is prefixed with the options argument and the save command.
    EXPECT_EQ(r.error(), "invalid args `options` for command `save`: " + c.reason);
  }
  // Still three, so none of the bad calls reached the platform.
  EXPECT_EQ(platform.saves_shown().size(), 3u);
}

TEST_F(DialogServiceTest, OpenAddsItsPicksToTheScope) {
  const std::string root = platform.temp_root();
  platform.answer_open(std::vector<std::string>{root + "/Documents/a.tsv", root + "/Documents/b.tsv"});
  // With multiple set, the reply is a list in pick order, and each pick alone is granted.
  auto many = call("open", {{"options", {{"multiple", true}}}});
  ASSERT_TRUE(many.ok()) << many.error();
  EXPECT_EQ(json::parse(value(many).dump()),
            json({root + "/Documents/a.tsv", root + "/Documents/b.tsv"}));
  EXPECT_TRUE(fs_allows(root + "/Documents/a.tsv"));
  EXPECT_TRUE(fs_allows(root + "/Documents/b.tsv"));
  EXPECT_FALSE(fs_allows(root + "/Documents/c.tsv"));

  platform.answer_open(std::vector<std::string>{root + "/Pictures"});
  // A recursive folder pick grants paths nested below it.
  auto folder = call("open", {{"options", {{"directory", true}, {"recursive", true}}}});
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(value(folder), root + "/Pictures");  // one pick: a text, not a list
  EXPECT_TRUE(fs_allows(root + "/Pictures/deep/inside.png"));
  EXPECT_TRUE(platform.opens_shown().back().directory);

  // A cancelled open replies null, and calling it with no options at all is accepted.
  platform.answer_open(std::nullopt);
  auto none = call("open", json::object());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(value(none).is_null());
}

TEST_F(DialogServiceTest, DialogsAreTasksAndThePageScriptReplacesAlertAndConfirm) {
  for (const char* name : {"message", "confirm", "ask", "open", "save"}) {
    ASSERT_TRUE(service.commands.count(name)) << name;
    EXPECT_EQ(service.commands.at(name).dispatch, Dispatch::Task) << name;
  }
  // Checks only that the embedded script text names both globals.
  EXPECT_NE(service.page_script.find("window.alert"), std::string::npos);
  EXPECT_NE(service.page_script.find("window.confirm"), std::string::npos);
}

// The box runs on a thread of its own, never on the task's thread or the main thread.
class ThreadRecordingPlatform : public platform::FakePlatform {
 public:
  // Records which thread shows the box, then answers as the plain fake does.
  std::optional<int> message_box(const platform::MessageSpec& spec) override {
    box_thread = std::this_thread::get_id();
    return FakePlatform::message_box(spec);
  }
  std::thread::id box_thread;
};

TEST(DialogThreads, EachBoxShowsOnAThreadOfItsOwn) {
  ThreadRecordingPlatform platform;
  testing::TestEnv t{platform};
  Service service = make_dialog_service(t.env);
  std::thread::id task_thread;
  // Runs the command directly on a thread standing in for a task, without the run helper.
  Command command = service.commands.at("message");
  std::thread task([&] {
    task_thread = std::this_thread::get_id();
    auto r = command.run(testing::make_call(service, "message", {{"message", "x"}}));
    EXPECT_TRUE(r.ok());
  });
  task.join();
  // The box thread was recorded at all, and it differs from both the task's thread and this one.
  EXPECT_NE(platform.box_thread, std::thread::id());
  EXPECT_NE(platform.box_thread, task_thread);
  EXPECT_NE(platform.box_thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace kzv
