/*
 * Builds the "event" service, whose four task commands check their arguments and then hand them to
 * the EventHub held in the host environment. listen answers with the id the hub assigns; unlisten,
 * emit and emit_to answer null. Each lambda holds a reference to the hub, so the environment must
 * outlive the service. A bad argument becomes an "invalid args" error naming the field, and the
 * first bad field stops the command.
 */
#include "host/services/event/event_service.h"

#include "host/core/args.h"
#include "host/scripts/scripts.h"
#include "host/services/event/hub.h"

namespace kzv {
namespace {

// A missing or non-string "event" passes on the arg error unchanged. A name with a character the
// hub rejects becomes an invalid-args error for "event" that includes the name.
Result<std::string> event_name(const Call& call) {
  auto event = arg<std::string>(call, "event");
  if (!event) return event;
  if (!event::valid_event_name(*event))
    return err(invalid_args(call, "event", event::invalid_event_name_reason(*event)));
  return event;
}

// When the target is optional and absent, the default Target is used, which the tests see as kind
// Any. When it is present, its parse error is wrapped with the field name.
Result<event::Target> target_arg(const Call& call, bool required) {
  const json& args = call_args(call);
  auto it = args.find("target");
  if (it == args.end()) {
    if (required) return err(invalid_args(call, "target", "missing field `target`"));
    return event::Target{};
  }
  auto target = event::parse_target(*it);
  if (!target) return err(invalid_args(call, "target", target.error()));
  return target;
}

ordered_json payload_arg(const Call& call) {
  const json& args = call_args(call);
  auto it = args.find("payload");
  // A call without a payload emits JSON null.
  if (it == args.end()) return nullptr;
  // The page's payload as sent; only the order of object keys is not kept.
  return ordered_json::parse(it->dump());
}

}  // namespace

Service make_event_service(HostEnv& env) {
  event::EventHub& hub = env.events;
  Service s;
  s.name = "event";
  // The checks run in order: event, then target, then handler, so only the first problem is
  // reported.
  s.commands["listen"] = {Dispatch::Task, [&hub](const Call& call) -> Result<Reply> {
    auto event = event_name(call);
    if (!event) return std::move(event).take_error();
    auto target = target_arg(call, false);
    if (!target) return std::move(target).take_error();
    auto handler = arg<uint32_t>(call, "handler");
    if (!handler) return std::move(handler).take_error();
    uint64_t id = hub.listen(call.window_label, call.webview_label, *event, *target, *handler);
    return Reply(ordered_json(id));
  }};
  s.commands["unlisten"] = {Dispatch::Task, [&hub](const Call& call) -> Result<Reply> {
    auto event = event_name(call);
    if (!event) return std::move(event).take_error();
    auto id = arg<uint64_t>(call, "eventId");
    if (!id) return std::move(id).take_error();
    // Removal is keyed by the caller's own web view label, so an id that belongs to another web
    // view removes nothing.
    hub.unlisten(call.webview_label, *event, *id);
    return reply_null();
  }};
  s.commands["emit"] = {Dispatch::Task, [&hub](const Call& call) -> Result<Reply> {
    auto event = event_name(call);
    if (!event) return std::move(event).take_error();
    hub.emit(*event, payload_arg(call));
    return reply_null();
  }};
  s.commands["emit_to"] = {Dispatch::Task, [&hub](const Call& call) -> Result<Reply> {
    // Here the target is required and is checked before the event, so a call missing both reports
    // `target`.
    auto target = target_arg(call, true);
    if (!target) return std::move(target).take_error();
    auto event = event_name(call);
    if (!event) return std::move(event).take_error();
    hub.emit_to(*target, *event, payload_arg(call));
    return reply_null();
  }};
  s.page_script = scripts::page_script("services/event");
  return s;
}

}  // namespace kzv
