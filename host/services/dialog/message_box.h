// What a message box shows and how its answer reads: the button sets as the page names them,
// the ids the box reports for them, and the mapping back to the page's result.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/core/call.h"
#include "host/platform/platform.h"

namespace kzv::dialog {

// Ids of custom buttons; the standard buttons report the ids of platform::StandardButton.
inline constexpr int kCustomOk = 1000;
inline constexpr int kCustomCancel = 1001;
inline constexpr int kCustomYes = 1004;
inline constexpr int kCustomNo = 1008;

struct ButtonSet {
  std::vector<platform::MessageButton> buttons;  // in display order
  int ok_id;                                     // the button that means "go ahead"
};

// "Ok", "OkCancel", "YesNo", "YesNoCancel", { OkCustom: label },
// { OkCancelCustom: [ok, cancel] }, { YesNoCancelCustom: [yes, no, cancel] }. The error is the
// reason text for the bridge's "invalid args" message.
Result<ButtonSet> parse_buttons(const json& value);
ButtonSet standard_ok();
ButtonSet ok_custom(const std::string& label);
ButtonSet ok_cancel_custom(const std::string& ok, const std::string& cancel);
ButtonSet standard(std::vector<int> ids);

// Lower-cased "error" and "warning" pick their icons; anything else is information.
platform::MessageKind kind_from(const std::optional<std::string>& kind);

// The page's result for the pressed button: "Ok", "Cancel", "Yes", "No", or a custom
// button's label; anything unknown, and no answer at all, is "Cancel".
std::string result_text(const ButtonSet& set, std::optional<int> pressed);

// Whether the answer means yes: the set's OK (or Yes) button was pressed. Decided by the id,
// so a cancel button that happens to be labelled "Ok" still answers false.
bool accepted(const ButtonSet& set, std::optional<int> pressed);

}  // namespace kzv::dialog
