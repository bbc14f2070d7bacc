/*
 * Checks how answer texts map to buttons with a parameterised table, then runs Recorder through
 * queued answers. The tests confirm the order in which answers are consumed, the JSON log each
 * dialog writes, and that a refused answer list leaves the queue untouched. box() builds every
 * message spec with the same window, title and text, so only the buttons vary.
 */
#include "host/platform/harness/recorder.h"

#include <gtest/gtest.h>

namespace kzv::harness {
namespace {

using nlohmann::json;
using platform::MessageButton;
using platform::MessageSpec;

// Fixed window, title and message let the log assertions below check these fields verbatim.
MessageSpec box(std::vector<MessageButton> buttons) {
  MessageSpec spec;
  spec.window_label = "main";
  spec.title = "VeltraneDB Kelvaro";
  spec.message = "x";
  spec.buttons = std::move(buttons);
  return spec;
}

struct ButtonCase {
  const char* name;
  std::vector<MessageButton> buttons;
  std::string answer;
  std::optional<int> pressed;
};
// CTest lists and gtest reports name the case rather than dump its bytes.
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class ButtonForAnswer : public testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonForAnswer, PressesTheButtonTheAnswerNames) {
  const auto& c = GetParam();
  EXPECT_EQ(button_for_answer(box(c.buttons), c.answer), c.pressed);
}

// Empty labels mark standard buttons that are matched by their standard names.
const std::vector<MessageButton> kOkCancel = {{platform::kButtonOk, ""},
                                              {platform::kButtonCancel, ""}};
const std::vector<MessageButton> kYesNo = {{platform::kButtonYes, ""}, {platform::kButtonNo, ""}};
// Custom ids with labels. Standard names do not reach these buttons.
const std::vector<MessageButton> kCustom = {{1000, "Weiter"}, {1001, "Abbrechen"}};

// The generator returns each case's `name` as the test's name, so every name must be a distinct
// identifier of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Boxes, ButtonForAnswer,
    testing::Values(
        ButtonCase{"ok", kOkCancel, "Ok", platform::kButtonOk},
        ButtonCase{"cancel", kOkCancel, "Cancel", platform::kButtonCancel},
        ButtonCase{"yes", kYesNo, "Yes", platform::kButtonYes},
        ButtonCase{"no", kYesNo, "No", platform::kButtonNo},
        ButtonCase{"standard_name_the_box_lacks", kYesNo, "Ok", std::nullopt},
        ButtonCase{"custom_label", kCustom, "Weiter", 1000},
        ButtonCase{"second_custom_label", kCustom, "Abbrechen", 1001},
        ButtonCase{"standard_name_on_custom_box", kCustom, "Ok", std::nullopt},
        ButtonCase{"label_is_case_sensitive", kCustom, "weiter", std::nullopt},
        ButtonCase{"custom_label_spelled_like_a_standard",
                   {{1000, "Yes"}, {1001, "Cancel"}}, "Cancel", 1001}),
    [](const auto& info) { return info.param.name; });

TEST(Recorder, AnswersInOrderThenCancelsWhenTheQueueIsEmpty) {
  Recorder r;
  // Three answers for four dialogs: the fourth finds the queue empty.
  ASSERT_TRUE(r.add_dialog_answers(json::array({"Ok", "/tmp/out.kzv", nullptr})).ok());
  EXPECT_EQ(r.message_box(box(kOkCancel)), platform::kButtonOk);
  platform::SaveSpec save;
  save.window_label = "main";
  save.filters = {{"KZV Datei", {"kzv"}}};
  save.default_path = "liste.kzv";
  save.can_create_directories = true;
  EXPECT_EQ(r.save_dialog(save), "/tmp/out.kzv");
  EXPECT_EQ(r.save_dialog(save), std::nullopt) << "a null answer cancels";
  EXPECT_EQ(r.message_box(box(kOkCancel)), std::nullopt) << "an empty queue cancels";

  json log = r.dialogs();
  // Each of the four calls logs a record, the cancelled ones included.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0]["type"], "message");
  EXPECT_EQ(log[0]["title"], "VeltraneDB Kelvaro");
  // box() leaves the kind at its default, which logs as "info".
  EXPECT_EQ(log[0]["kind"], "info");
  EXPECT_EQ(log[0]["answer"], "Ok");
  EXPECT_EQ(log[0]["pressed"], platform::kButtonOk);
  EXPECT_EQ(log[1]["type"], "save");
  EXPECT_EQ(log[1]["filters"], json::parse(R"([{"name":"KZV Datei","extensions":["kzv"]}])"));
  EXPECT_EQ(log[1]["defaultPath"], "liste.kzv");
  EXPECT_EQ(log[1]["canCreateDirectories"], true);
  EXPECT_TRUE(log[2]["answer"].is_null());
  // The empty-queue message box logs a null "pressed".
  EXPECT_TRUE(log[3]["pressed"].is_null());
}

TEST(Recorder, OpenDialogTakesATextOrAList) {
  Recorder r;
  ASSERT_TRUE(r.add_dialog_answers(json::parse(R"(["/a", ["/b", "/c"], null])")).ok());
  platform::OpenSpec open;
  EXPECT_EQ(r.open_dialog(open), std::vector<std::string>{"/a"});
  EXPECT_EQ(r.open_dialog(open), (std::vector<std::string>{"/b", "/c"}));
  EXPECT_EQ(r.open_dialog(open), std::nullopt);
}

TEST(Recorder, RefusesAnswersOfOtherKindsAndKeepsNoneOfThem) {
  Recorder r;
  // Each list is refused as a whole. In ["Ok", 5] the valid "Ok" is not queued either.
  for (const char* bad : {R"({"a":1})", R"(["Ok", 5])", R"(["Ok", true])", R"([["/a", 1]])"}) {
    EXPECT_FALSE(r.add_dialog_answers(json::parse(bad)).ok()) << bad;
  }
  // Had any answer been kept, "Ok" would press kButtonOk here.
  EXPECT_EQ(r.message_box(box(kOkCancel)), std::nullopt) << "nothing of a refused list queued";
}

TEST(Recorder, KeepsOpenedUrlsInOrder) {
  Recorder r;
  r.record_url("https://example.org/a");
  r.record_url("mailto:x@example.org");
  EXPECT_EQ(r.opened_urls(), json::parse(R"(["https://example.org/a","mailto:x@example.org"])"));
}

}  // namespace
}  // namespace kzv::harness
