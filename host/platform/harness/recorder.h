// What the test driver sets up and reads back through the control endpoints: the queue of
// dialog answers, the dialogs shown and the URLs handed to the desktop. Thread-safe: dialogs are
// asked on dialog threads, the control endpoints read from HTTP threads.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/platform/platform.h"

namespace kzv::harness {

class Recorder {
 public:
  // Appends answers; each is a text or null. Anything else is refused with a reason.
  Result<void> add_dialog_answers(const nlohmann::json& answers);

  // Each takes the next answer (an empty queue answers as a cancel) and logs the dialog.
  std::optional<int> message_box(const platform::MessageSpec& spec);
  std::optional<std::string> save_dialog(const platform::SaveSpec& spec);
  std::optional<std::vector<std::string>> open_dialog(const platform::OpenSpec& spec);

  nlohmann::json dialogs() const;

  void record_url(const std::string& url);
  nlohmann::json opened_urls() const;
  void record_revealed(const std::string& path);
  nlohmann::json revealed_items() const;

 private:
  nlohmann::json take_answer();  // null when the queue is empty

  mutable std::mutex mutex_;
  std::deque<nlohmann::json> answers_;
  nlohmann::json dialogs_ = nlohmann::json::array();
  nlohmann::json urls_ = nlohmann::json::array();
  nlohmann::json revealed_ = nlohmann::json::array();
};

// The button id that an answer text presses: a button whose own label is the text, else the
// standard button named "Ok", "Cancel", "Yes" or "No" when the box has it; nothing otherwise.
std::optional<int> button_for_answer(const platform::MessageSpec& spec, const std::string& text);

}  // namespace kzv::harness
