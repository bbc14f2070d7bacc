// The host's side of events: who listens to what in which web view, and delivering an event to
// the listeners whose target fits. Safe to use from any thread; scripts reach the page through
// the platform's main thread in the order they were issued.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/call.h"
#include "host/platform/platform.h"

namespace kzv::event {

// The four drag-and-drop events a web view receives.
inline constexpr const char* kDragEnter = "kzv://drag-enter";
inline constexpr const char* kDragOver = "kzv://drag-over";
inline constexpr const char* kDragDrop = "kzv://drag-drop";
inline constexpr const char* kDragLeave = "kzv://drag-leave";

// Whom a listener wants to hear from, or whom an emission is addressed to.
struct Target {
  enum class Kind { Any, AnyLabel, Window, Webview };
  Kind kind = Kind::Any;
  std::string label;  // empty for Any
  bool operator==(const Target&) const = default;
};

// Reads a target as the page sends it: { kind, label }. The error is the reason text for the
// bridge's "invalid args" message.
Result<Target> parse_target(const json& value);
ordered_json target_json(const Target& target);

// Letters and digits of any script, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);
// The reason text for a name that fails valid_event_name.
std::string invalid_event_name_reason(std::string_view name);

struct Listener {
  std::string window_label;
  std::string webview_label;
  std::string event;
  Target target;
  uint64_t id;
};

class EventHub {
 public:
  explicit EventHub(platform::Platform& platform);

  // Stores { target, handlerId } in the page's listener table of `webview_label`, then records
  // the listener; answers its id (unique within the run, counting from 1).
  uint64_t listen(const std::string& window_label, const std::string& webview_label,
                  const std::string& event, const Target& target, uint32_t handler_id);
  // Forgets the listener; an id that is not known changes nothing.
  void unlisten(const std::string& webview_label, const std::string& event, uint64_t id);

  // Delivers to every listener of `event` (an emission addressed to everyone).
  void emit(const std::string& event, const ordered_json& payload);
  // Delivers to the listeners that an emission addressed to `to` reaches (see passes()).
  void emit_to(const Target& to, const std::string& event, const ordered_json& payload);
  // The system's drag-and-drop over a web view, as the four drag events with their payloads:
  // enter and drop { paths, position }, over { position }, leave null.
  void emit_drag(const std::string& webview_label, const platform::DragEvent& event);

  // Whether an emission addressed to `to` reaches `listener`. A listener for Any hears every
  // emission meant for its own window or web view; a labelled listener hears emissions to its
  // label when the kinds agree (AnyLabel agrees with both window and web view).
  static bool passes(const Listener& listener, const Target& to);

  std::vector<Listener> listeners() const;

  // The scripts evaluated in the page (exposed for the tests of the page scripts).
  static std::string listen_script(const std::string& event, uint64_t id, const Target& target,
                                   uint32_t handler_id);
  static std::string delivery_script(const std::string& event, const ordered_json& payload,
                                     const std::vector<uint64_t>& ids);
  static ordered_json drag_payload(const platform::DragEvent& event);
  static const char* drag_event_name(platform::DragKind kind);

 private:
  void deliver(const std::string& event, const ordered_json& payload,
               const std::optional<Target>& to);

  platform::Platform& platform_;
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  uint64_t next_id_ = 1;
};

}  // namespace kzv::event
