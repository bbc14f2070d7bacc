/*
 * Turns the page's description of a message box into the buttons to show, and turns the box's
 * answer back into the page's result. parse_buttons reads either a bare variant name, which gives
 * standard buttons with empty labels, or a one-key object, which gives custom buttons with ids of
 * 1000 and up and their labels. result_text and accepted only look for the pressed id among the
 * set's buttons, so they must get the same ButtonSet that was shown. kind_from picks the icon
 * separately from the buttons.
 */
#include "host/services/dialog/message_box.h"

#include <algorithm>
#include <cctype>

#include "host/core/args.h"

namespace kzv::dialog {
namespace {

using platform::kButtonCancel;
using platform::kButtonNo;
using platform::kButtonOk;
using platform::kButtonYes;

// Checks that the value is an array of exactly `count` strings and returns them in order; for
// example, ["Go"] with count 2 fails with "invalid length 1, expected a tuple of size 2". The
// first non-string item ends the scan with its own type error.
Result<std::vector<std::string>> labels(const json& v, size_t count) {
  if (!v.is_array()) return err(invalid_type_reason(v, "a tuple of size " + std::to_string(count)));
  if (v.size() != count)
    return err("invalid length " + std::to_string(v.size()) + ", expected a tuple of size " +
               std::to_string(count));
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) return err(invalid_type_reason(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

const char* const kVariants =
    "expected one of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`, `OkCustom`, `OkCancelCustom`, "
    "`YesNoCancelCustom`";

}  // namespace

// Every button gets an empty label, so result_text falls back to the fixed names. ok_id stays Ok
// when Ok is among the ids and otherwise becomes Yes. For example, YesNo gives ok_id kButtonYes,
// while OkCancel keeps kButtonOk.
ButtonSet standard(std::vector<int> ids) {
  ButtonSet set{{}, kButtonOk};
  for (int id : ids) set.buttons.push_back({id, ""});
  if (std::find(ids.begin(), ids.end(), kButtonOk) == ids.end()) set.ok_id = kButtonYes;
  return set;
}

ButtonSet standard_ok() { return standard({kButtonOk}); }

ButtonSet ok_custom(const std::string& label) { return {{{kCustomOk, label}}, kCustomOk}; }

ButtonSet ok_cancel_custom(const std::string& ok, const std::string& cancel) {
  return {{{kCustomOk, ok}, {kCustomCancel, cancel}}, kCustomOk};
}

Result<ButtonSet> parse_buttons(const json& value) {
  if (value.is_string()) {
    const auto name = value.get<std::string>();
    if (name == "Ok") return standard({kButtonOk});
    if (name == "OkCancel") return standard({kButtonOk, kButtonCancel});
    if (name == "YesNo") return standard({kButtonYes, kButtonNo});
    if (name == "YesNoCancel") return standard({kButtonYes, kButtonNo, kButtonCancel});
    return err("unknown variant `" + name + "`, " + kVariants);
  }
  if (!value.is_object()) return err(invalid_type_reason(value, "enum MessageDialogButtons"));
  // An empty object and an object with two keys are both rejected here, before any key is read.
  if (value.size() != 1) return err(std::string("invalid value: map, expected a map with a single key"));
  const auto first = value.begin();
  const std::string key = first.key();
  const json& inner = first.value();
  if (key == "OkCustom") {
    if (!inner.is_string()) return err(invalid_type_reason(inner, "a string"));
    return ok_custom(inner.get<std::string>());
  }
  if (key == "OkCancelCustom") {
    auto l = labels(inner, 2);
    if (!l) return std::move(l).take_error();
    return ok_cancel_custom((*l)[0], (*l)[1]);
  }
  if (key == "YesNoCancelCustom") {
    auto l = labels(inner, 3);
    if (!l) return std::move(l).take_error();
    return ButtonSet{{{kCustomYes, (*l)[0]}, {kCustomNo, (*l)[1]}, {kCustomCancel, (*l)[2]}},
                     kCustomYes};
  }
  return err("unknown variant `" + key + "`, " + kVariants);
}

platform::MessageKind kind_from(const std::optional<std::string>& kind) {
  if (!kind) return platform::MessageKind::Info;
  std::string lower = *kind;
  // The char goes through unsigned char because std::tolower is undefined for negative values
  // other than EOF. So "ERROR" maps to Error, while "question" or no kind at all maps to Info.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "error") return platform::MessageKind::Error;
  if (lower == "warning") return platform::MessageKind::Warning;
  return platform::MessageKind::Info;
}

std::string result_text(const ButtonSet& set, std::optional<int> pressed) {
  if (!pressed) return "Cancel";
  for (const auto& b : set.buttons) {
    if (b.id != *pressed) continue;
    // Custom ids are 1000 and above, so a custom button always answers with its label, even an
    // empty one. Standard buttons have empty labels and go to the switch, where kButtonCancel
    // falls to the default. For example, pressing No in a YesNo set gives "No".
    if (!b.label.empty() || b.id >= kCustomOk) return b.label;
    switch (b.id) {
      case kButtonOk: return "Ok";
      case kButtonYes: return "Yes";
      case kButtonNo: return "No";
      default: return "Cancel";
    }
  }
  // The system's own cancel (Escape, the close button) or an id the box was not given.
  return "Cancel";
}

// The pressed id must equal ok_id and also be one of the set's buttons. For example,
// standard({kButtonCancel}) has ok_id Yes but no Yes button, so a reported Yes still gives false.
bool accepted(const ButtonSet& set, std::optional<int> pressed) {
  if (!pressed || *pressed != set.ok_id) return false;
  return std::any_of(set.buttons.begin(), set.buttons.end(),
                     [&](const auto& b) { return b.id == *pressed; });
}

}  // namespace kzv::dialog
