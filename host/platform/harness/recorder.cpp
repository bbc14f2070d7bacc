/*
 * Stands in for the desktop's dialogs and opener. Each dialog call takes the next queued answer,
 * turns it into the dialog's result and appends a JSON record of the request and answer to
 * `dialogs_`. Answers are checked when they are added, so the dialog calls only need to tell a
 * text, a list and null apart. `mutex_` guards all queues and logs.
 */
#include "host/platform/harness/recorder.h"

#include <algorithm>

namespace kzv::harness {
namespace {

using nlohmann::json;

const char* kind_name(platform::MessageKind kind) {
  switch (kind) {
    case platform::MessageKind::Warning: return "warning";
    case platform::MessageKind::Error: return "error";
    // Info and any value not listed both fall through to "info".
    case platform::MessageKind::Info: break;
  }
  return "info";
}

json filters_json(const std::vector<platform::FileFilter>& filters) {
  json out = json::array();
  for (const auto& f : filters) out.push_back({{"name", f.name}, {"extensions", f.extensions}});
  return out;
}

json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

}  // namespace

std::optional<int> button_for_answer(const platform::MessageSpec& spec, const std::string& text) {
  for (const auto& b : spec.buttons) {
    // An exact, case-sensitive label match wins first. Buttons with an empty label are skipped
    // here, so an empty answer never matches them.
    if (!b.label.empty() && b.label == text) return b.id;
  }
  struct Named {
    const char* text;
    int id;
  };
  static const Named standard[] = {{"Ok", platform::kButtonOk},
                                   {"Cancel", platform::kButtonCancel},
                                   {"Yes", platform::kButtonYes},
                                   {"No", platform::kButtonNo}};
  // Standard names only reach buttons that show no label of their own. On a box of
  // {1000,"Weiter"}, the answer "Ok" finds no button with id kButtonOk and an empty label, so it
  // presses nothing.
  for (const auto& s : standard) {
    if (text != s.text) continue;
    for (const auto& b : spec.buttons) {
      if (b.id == s.id && b.label.empty()) return b.id;
    }
  }
  return std::nullopt;
}

Result<void> Recorder::add_dialog_answers(const json& answers) {
  if (!answers.is_array()) return err("dialog answers must be a list");
  for (const auto& a : answers) {
    // Every element of a list answer must be a string. An empty list passes.
    bool paths = a.is_array() && std::all_of(a.begin(), a.end(), [](const json& p) {
                   return p.is_string();
                 });
    if (!a.is_string() && !a.is_null() && !paths)
      return err("a dialog answer is a text, a list of texts or null");
  }
  // The whole list is checked before the lock is taken, so a list with one bad entry queues none
  // of its answers.
  std::lock_guard lock(mutex_);
  for (const auto& a : answers) answers_.push_back(a);
  return {};
}

json Recorder::take_answer() {
  // Callers hold `mutex_`. An empty queue yields null, which each dialog treats as a cancel.
  if (answers_.empty()) return nullptr;
  json a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

std::optional<int> Recorder::message_box(const platform::MessageSpec& spec) {
  std::lock_guard lock(mutex_);
  json answer = take_answer();
  json buttons = json::array();
  for (const auto& b : spec.buttons) buttons.push_back({{"id", b.id}, {"label", b.label}});
  std::optional<int> pressed;
  // A null or list answer presses no button, and neither does a text that names no button. The
  // record then logs "pressed" as null.
  if (answer.is_string()) pressed = button_for_answer(spec, answer.get<std::string>());
  dialogs_.push_back({{"type", "message"},
                      {"window", spec.window_label},
                      {"title", spec.title},
                      {"message", spec.message},
                      {"kind", kind_name(spec.kind)},
                      {"buttons", buttons},
                      {"answer", answer},
                      {"pressed", pressed ? json(*pressed) : json(nullptr)}});
  return pressed;
}

std::optional<std::string> Recorder::save_dialog(const platform::SaveSpec& spec) {
  std::lock_guard lock(mutex_);
  json answer = take_answer();
  dialogs_.push_back({{"type", "save"},
                      {"window", spec.window_label},
                      {"title", optional_text(spec.title)},
                      {"filters", filters_json(spec.filters)},
                      {"defaultPath", optional_text(spec.default_path)},
                      {"canCreateDirectories", spec.can_create_directories},
                      {"answer", answer}});
  // A list answer to a save dialog cancels it, as null does.
  if (answer.is_string()) return answer.get<std::string>();
  return std::nullopt;
}

std::optional<std::vector<std::string>> Recorder::open_dialog(const platform::OpenSpec& spec) {
  std::lock_guard lock(mutex_);
  json answer = take_answer();
  dialogs_.push_back({{"type", "open"},
                      {"window", spec.window_label},
                      {"title", optional_text(spec.title)},
                      {"filters", filters_json(spec.filters)},
                      {"defaultPath", optional_text(spec.default_path)},
                      {"directory", spec.directory},
                      {"multiple", spec.multiple},
                      {"recursive", spec.recursive},
                      {"answer", answer}});
  // A single text becomes a one-path list. A list answer was already checked to hold only strings,
  // so get<> cannot throw here.
  if (answer.is_string()) return std::vector<std::string>{answer.get<std::string>()};
  if (answer.is_array()) return answer.get<std::vector<std::string>>();
  return std::nullopt;
}

json Recorder::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

void Recorder::record_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  urls_.push_back(url);
}

json Recorder::opened_urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

void Recorder::record_revealed(const std::string& path) {
  std::lock_guard lock(mutex_);
  revealed_.push_back(path);
}

json Recorder::revealed_items() const {
  std::lock_guard lock(mutex_);
  return revealed_;
}

}  // namespace kzv::harness
