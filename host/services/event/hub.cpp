/*
 * Keeps the list of event listeners under one mutex and turns each registration and each emission
 * into a small script that runs in the page through the platform's main thread. listen records a
 * listener and posts the script that adds its { target, handlerId } entry to the page's table.
 * deliver filters the listeners by event name and, for addressed emissions, by passes(), then
 * groups the matching ids per web view and posts one delivery script to each web view. All posting
 * happens while the mutex is held, so a web view's scripts follow the order in which the hub
 * handled the calls.
 */
#include "host/services/event/hub.h"

#include "host/core/args.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

namespace kzv::event {
namespace {

// JSON text that can stand in a script as a literal: non-ASCII is escaped, so no line
// separator or invalid byte sequence reaches the script engine raw.
std::string js_literal(const ordered_json& value) {
  return value.dump(-1, ' ', true, ordered_json::error_handler_t::replace);
}

// Wrapping the text as a JSON string gives a quoted, escaped literal, so a"b becomes "a\"b".
std::string js_string(const std::string& text) { return js_literal(ordered_json(text)); }

// Classification of letters and digits of every script needs a Unicode character table; the
// C library's UTF-8 locale has one.
locale_t unicode_ctype() {
  // Built once on first use. It stays null when neither spelling of the UTF-8 locale is installed,
  // and alphanumeric then accepts only ASCII letters and digits.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

// Decodes the UTF-8 sequence at `i` and moves past it; false for a malformed one.
bool next_code_point(std::string_view s, size_t& i, char32_t& out) {
  // The lead byte sets the length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three and 11110xxx
  // four. A continuation byte, or 0xF8 and above, is refused as a lead.
  const auto c = static_cast<unsigned char>(s[i]);
  int extra;
  char32_t cp;
  if (c < 0x80) extra = 0, cp = c;
  else if ((c >> 5) == 0x6) extra = 1, cp = c & 0x1f;
  else if ((c >> 4) == 0xe) extra = 2, cp = c & 0x0f;
  else if ((c >> 3) == 0x1e) extra = 3, cp = c & 0x07;
  else return false;
  // Refuses a sequence cut off by the end of the text. With size 3, i = 1 and extra 2, the last
  // byte would sit at index 3, so 1 + 2 >= 3 fails. The (extra == 0) term lets a single byte at
  // any i below the size pass.
  if (i + extra >= s.size() + (extra == 0)) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d >> 6) != 0x2) return false;
    // Each continuation byte adds six low bits, so C3 A4 gives (0x03 << 6) | 0x24 = 0xE4.
    cp = (cp << 6) | (d & 0x3f);
  }
  i += extra + 1;
  out = cp;
  return true;
}

bool alphanumeric(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  locale_t loc = unicode_ctype();
  if (!loc) return false;
  return iswalnum_l(static_cast<wint_t>(cp), loc) != 0;
}

const char* kind_name(Target::Kind kind) {
  switch (kind) {
    case Target::Kind::Any: return "Any";
    case Target::Kind::AnyLabel: return "AnyLabel";
    case Target::Kind::Window: return "Window";
    case Target::Kind::Webview: return "Webview";
  }
  return "Any";
}

}  // namespace

bool valid_event_name(std::string_view name) {
  size_t i = 0;
  while (i < name.size()) {
    char32_t cp;
    if (!next_code_point(name, i, cp)) return false;
    // These four characters are allowed anywhere in the name. An empty name passes because the
    // loop never runs.
    if (cp == '-' || cp == '/' || cp == ':' || cp == '_') continue;
    if (!alphanumeric(cp)) return false;
  }
  return true;
}

std::string invalid_event_name_reason(std::string_view name) {
  return "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name);
}

Result<Target> parse_target(const json& value) {
  // A JSON null reads as the default Target: kind Any, no label.
  if (value.is_null()) return Target{};
  if (!value.is_object()) return err(invalid_type_reason(value, "struct EventTarget"));
  auto kind = value.find("kind");
  if (kind == value.end()) return err("missing field `kind`");
  if (!kind->is_string()) return err(invalid_type_reason(*kind, "a string"));
  const std::string k = kind->get<std::string>();
  Target t;
  if (k == "Any") {
    t.kind = Target::Kind::Any;
    // Any carries no label, so a label sent with it is ignored.
    return t;
  }
  if (k == "AnyLabel") t.kind = Target::Kind::AnyLabel;
  else if (k == "Window") t.kind = Target::Kind::Window;
  else if (k == "Webview") t.kind = Target::Kind::Webview;
  else
    return err("unknown variant `" + k + "`, expected one of `Any`, `AnyLabel`, `Window`, `Webview`");
  auto label = value.find("label");
  if (label == value.end()) return err("missing field `label`");
  if (!label->is_string()) return err(invalid_type_reason(*label, "a string"));
  t.label = label->get<std::string>();
  return t;
}

ordered_json target_json(const Target& target) {
  // Inverse of parse_target: every kind but Any writes its label, e.g.
  // {"kind":"Window","label":"main"}.
  ordered_json out = {{"kind", kind_name(target.kind)}};
  if (target.kind != Target::Kind::Any) out["label"] = target.label;
  return out;
}

EventHub::EventHub(platform::Platform& platform) : platform_(platform) {}

std::string EventHub::listen_script(const std::string& event, uint64_t id, const Target& target,
                                    uint32_t handler_id) {
  // The table and each event's map have no prototype, so event names such as "__proto__" or
  // "constructor" are plain keys.
  return "(function(){var h=window.kzvHost;if(!h)return;"
         "var t=h.eventListeners;if(!t){t=Object.create(null);h.eventListeners=t;}"
         "var e=" + js_string(event) + ";"
         "if(!Object.prototype.hasOwnProperty.call(t,e))t[e]=Object.create(null);"
         "t[e][" + std::to_string(id) + "]={target:" + js_literal(target_json(target)) +
         ",handlerId:" + std::to_string(handler_id) + "};})();";
}

std::string EventHub::delivery_script(const std::string& event, const ordered_json& payload,
                                      const std::vector<uint64_t>& ids) {
  ordered_json list = ordered_json::array();
  for (auto id : ids) list.push_back(id);
  ordered_json data = {{"event", event}, {"payload", payload}};
  return "(function(){var h=window.kzvHost;if(h&&typeof h.deliverEvent===\"function\")"
         "h.deliverEvent(" + js_literal(data) + "," + js_literal(list) + ");})();";
}

uint64_t EventHub::listen(const std::string& window_label, const std::string& webview_label,
                          const std::string& event, const Target& target, uint32_t handler_id) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and rise by one per call, so no two listeners of the run share an id.
  const uint64_t id = next_id_++;
  // Posted under the lock, so no delivery for this listener can overtake the page's entry.
  std::string script = listen_script(event, id, target, handler_id);
  // The lambda runs later on the main thread, so it copies the label and the script and holds only
  // the platform by reference.
  platform_.post_to_main([&p = platform_, webview_label, script] {
    p.eval_script(webview_label, script);
  });
  listeners_.push_back({window_label, webview_label, event, target, id});
  return id;
}

void EventHub::unlisten(const std::string& webview_label, const std::string& event, uint64_t id) {
  std::lock_guard lock(mutex_);
  // All three fields must agree, so an id sent with another event or web view removes nothing.
  std::erase_if(listeners_, [&](const Listener& l) {
    return l.id == id && l.event == event && l.webview_label == webview_label;
  });
}

// Example: a listener with target Any in window "main" and web view "view" is reached by Window
// "main" and AnyLabel "view" but not by Webview "main". One with AnyLabel "x" is reached by Window
// "x" and Webview "x", while one with Window "x" is not reached by Webview "x".
bool EventHub::passes(const Listener& listener, const Target& to) {
  using K = Target::Kind;
  const Target& t = listener.target;
  switch (to.kind) {
    case K::Any: return true;
    case K::AnyLabel:
      if (t.kind == K::Any)
        return listener.window_label == to.label || listener.webview_label == to.label;
      return t.label == to.label;
    case K::Window:
      if (t.kind == K::Any) return listener.window_label == to.label;
      return (t.kind == K::Window || t.kind == K::AnyLabel) && t.label == to.label;
    case K::Webview:
      if (t.kind == K::Any) return listener.webview_label == to.label;
      return (t.kind == K::Webview || t.kind == K::AnyLabel) && t.label == to.label;
  }
  return false;
}

void EventHub::deliver(const std::string& event, const ordered_json& payload,
                       const std::optional<Target>& to) {
  // Holding the mutex across the posts places this emission's scripts after any listen script
  // already posted for the same web view.
  std::lock_guard lock(mutex_);
  // One script per web view, with the ids of its listeners that the emission reaches.
  std::vector<std::pair<std::string, std::vector<uint64_t>>> per_webview;
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    if (to && !passes(l, *to)) continue;
    // The linear search keeps web views in the order their first matching listener appears, and
    // each id list stays in registration order. When nothing matches, nothing is posted.
    auto it = std::find_if(per_webview.begin(), per_webview.end(),
                           [&](const auto& e) { return e.first == l.webview_label; });
    if (it == per_webview.end()) {
      per_webview.push_back({l.webview_label, {}});
      it = std::prev(per_webview.end());
    }
    it->second.push_back(l.id);
  }
  for (auto& [webview, ids] : per_webview) {
    std::string script = delivery_script(event, payload, ids);
    platform_.post_to_main([&p = platform_, webview = webview, script] {
      p.eval_script(webview, script);
    });
  }
}

void EventHub::emit(const std::string& event, const ordered_json& payload) {
  deliver(event, payload, std::nullopt);
}

void EventHub::emit_to(const Target& to, const std::string& event, const ordered_json& payload) {
  deliver(event, payload, to);
}

const char* EventHub::drag_event_name(platform::DragKind kind) {
  switch (kind) {
    case platform::DragKind::Enter: return kDragEnter;
    case platform::DragKind::Over: return kDragOver;
    case platform::DragKind::Drop: return kDragDrop;
    case platform::DragKind::Leave: return kDragLeave;
  }
  return kDragLeave;
}

ordered_json EventHub::drag_payload(const platform::DragEvent& event) {
  ordered_json position = {{"x", event.position.x}, {"y", event.position.y}};
  switch (event.kind) {
    case platform::DragKind::Enter:
    case platform::DragKind::Drop: {
      ordered_json paths = ordered_json::array();
      for (const auto& p : event.paths) paths.push_back(p);
      return {{"paths", paths}, {"position", position}};
    }
    case platform::DragKind::Over: return {{"position", position}};
    case platform::DragKind::Leave: return nullptr;
  }
  return nullptr;
}

void EventHub::emit_drag(const std::string& webview_label, const platform::DragEvent& event) {
  // Addressed as Webview with this label, so it reaches Any listeners in that web view and Webview
  // or AnyLabel listeners carrying the label.
  emit_to({Target::Kind::Webview, webview_label}, drag_event_name(event.kind), drag_payload(event));
}

std::vector<Listener> EventHub::listeners() const {
  std::lock_guard lock(mutex_);
  // A copy taken under the lock; later listen or unlisten calls leave it unchanged.
  return listeners_;
}

}  // namespace kzv::event
