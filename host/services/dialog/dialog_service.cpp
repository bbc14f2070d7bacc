/*
 * Builds the dialog service. Message, confirm and ask show a native message box, while save and
 * open show the platform file dialogs. Each command first reads and checks its arguments and fails
 * with invalid-args text before anything is shown. It then runs the platform call on a fresh
 * thread while the task waits for the answer. Picked paths are added to the shared file-access
 * runtime scope before the path is returned, and the service carries the services/dialog page
 * script.
 */
#include "host/services/dialog/dialog_service.h"

#include <future>
#include <thread>

#include "host/core/args.h"
#include "host/scripts/scripts.h"
#include "host/services/dialog/message_box.h"
#include "host/services/fs/runtime_scope.h"

namespace kzv {
namespace {

using platform::Platform;

// Shows one dialog on a thread of its own; the calling task waits for its single answer.
template <class F>
auto on_dialog_thread(F show) -> decltype(show()) {
  using T = decltype(show());
  // The promise lives on this stack frame, and the thread borrows it and show by reference.
  std::promise<T> slot;
  auto answer = slot.get_future();
  std::thread dialog([&slot, &show] { slot.set_value(show()); });
  // Blocks until the dialog thread stores the answer. The join that follows keeps the thread from
  // outliving the borrowed promise and callable.
  T value = answer.get();
  dialog.join();
  return value;
}

// Reads one optional member of an options object, with the reason texts of arg<T>.
template <class T>
Result<std::optional<T>> member(const Call& call, const json& object, const char* key) {
  // Absent and null both mean not given. Any other value must convert to T, or its reason is
  // reported against the `options` argument.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>{};
  auto r = detail::ArgRead<T>::read(*it);
  if (!r) return err(invalid_args(call, "options", r.error()));
  return std::optional<T>(std::move(r).value());
}

// Each filter needs a string name and an extensions sequence of strings. Every failure names
// `options`; e.g. {name: "x"} gives missing field `extensions`. Filters keep the page's order.
Result<std::vector<platform::FileFilter>> filters_of(const Call& call, const json& options) {
  std::vector<platform::FileFilter> out;
  auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return out;
  if (!it->is_array()) return err(invalid_args(call, "options", invalid_type_reason(*it, "a sequence")));
  for (const auto& f : *it) {
    if (!f.is_object())
      return err(invalid_args(call, "options", invalid_type_reason(f, "struct DialogFilter")));
    auto name = f.find("name");
    if (name == f.end()) return err(invalid_args(call, "options", "missing field `name`"));
    if (!name->is_string())
      return err(invalid_args(call, "options", invalid_type_reason(*name, "a string")));
    auto exts = f.find("extensions");
    if (exts == f.end()) return err(invalid_args(call, "options", "missing field `extensions`"));
    auto list = detail::ArgRead<std::vector<std::string>>::read(*exts);
    if (!list) return err(invalid_args(call, "options", list.error()));
    out.push_back({name->get<std::string>(), std::move(list).value()});
  }
  return out;
}

// The `options` argument of the file dialogs; absent means all defaults.
Result<json> options_arg(const Call& call) {
  // A missing or null options argument becomes an empty object, so every member reads as its
  // default. A non-object value is an error.
  auto options = arg<std::optional<json>>(call, "options");
  if (!options) return std::move(options).take_error();
  if (!*options) return json::object();
  if (!(*options)->is_object())
    return err(invalid_args(call, "options", invalid_type_reason(**options, "struct DialogOptions")));
  return **options;
}

struct BoxArgs {
  std::string message;
  std::optional<std::string> title, kind, ok_label, cancel_label;
};

// Reads the required message and the optional title, kind and okButtonLabel. cancelButtonLabel is
// read only when asked for, so the message command ignores it.
Result<BoxArgs> box_args(const Call& call, bool with_cancel_label) {
  BoxArgs a;
  auto message = arg<std::string>(call, "message");
  if (!message) return std::move(message).take_error();
  a.message = *message;
  auto title = arg<std::optional<std::string>>(call, "title");
  if (!title) return std::move(title).take_error();
  a.title = *title;
  auto kind = arg<std::optional<std::string>>(call, "kind");
  if (!kind) return std::move(kind).take_error();
  a.kind = *kind;
  auto ok = arg<std::optional<std::string>>(call, "okButtonLabel");
  if (!ok) return std::move(ok).take_error();
  a.ok_label = *ok;
  if (with_cancel_label) {
    auto cancel = arg<std::optional<std::string>>(call, "cancelButtonLabel");
    if (!cancel) return std::move(cancel).take_error();
    a.cancel_label = *cancel;
  }
  return a;
}

// The button set travels with the pressed id, because turning that id into a result needs the same
// set.
struct Shown {
  dialog::ButtonSet set;
  std::optional<int> pressed;
};

Shown show_box(Platform& platform, const config::AppContext& ctx, const Call& call,
               const BoxArgs& a, dialog::ButtonSet set) {
  platform::MessageSpec spec;
  spec.window_label = call.window_label;
  // Without a title, the box is titled with the package name.
  spec.title = a.title ? *a.title : ctx.package.name;
  spec.message = a.message;
  spec.kind = dialog::kind_from(a.kind);
  spec.buttons = set.buttons;
  // Blocks the calling task until the box closes. Closing it without a button arrives as an empty
  // optional.
  auto pressed = on_dialog_thread([&] { return platform.message_box(spec); });
  return {std::move(set), pressed};
}

// confirm's and ask's buttons: the standard pair, or custom ones once a label is given.
dialog::ButtonSet question_buttons(const BoxArgs& a, std::vector<int> standard_ids,
                                   const char* ok_default, const char* cancel_default) {
  // Either label switches both buttons to custom ones, and the other takes its default text; e.g.
  // only cancelButtonLabel "Nein" on confirm gives Ok and Nein.
  if (!a.ok_label && !a.cancel_label) return dialog::standard(std::move(standard_ids));
  return dialog::ok_cancel_custom(a.ok_label.value_or(ok_default),
                                  a.cancel_label.value_or(cancel_default));
}

Result<Reply> question(Platform& platform, const config::AppContext& ctx, const Call& call,
                       std::vector<int> standard_ids, const char* ok_default,
                       const char* cancel_default) {
  auto a = box_args(call, true);
  if (!a) return std::move(a).take_error();
  auto shown = show_box(platform, ctx, call, *a,
                        question_buttons(*a, std::move(standard_ids), ok_default, cancel_default));
  // The page gets only a boolean: whether the pressed id counts as accepting within this set.
  return Reply(ordered_json(dialog::accepted(shown.set, shown.pressed)));
}

// The options that the save and the open dialog share: title, filters and default path.
template <class Spec>
Result<void> read_file_dialog_options(const Call& call, const json& options, Spec& spec) {
  // The dialog is attached to the calling window.
  spec.window_label = call.window_label;
  auto title = member<std::string>(call, options, "title");
  if (!title) return std::move(title).take_error();
  spec.title = *title;
  auto filters = filters_of(call, options);
  if (!filters) return std::move(filters).take_error();
  spec.filters = std::move(filters).value();
  auto path = member<std::string>(call, options, "defaultPath");
  if (!path) return std::move(path).take_error();
  spec.default_path = *path;
  return {};
}

}  // namespace

Service make_dialog_service(HostEnv& env) {
  Platform& platform = env.platform;
  const config::AppContext& ctx = env.ctx;
  fs::RuntimeScope& scope = env.fs_scope;
  Service s;
  s.name = "dialog";

  s.commands["message"] = {Dispatch::Task, [&platform, &ctx](const Call& call) -> Result<Reply> {
    auto a = box_args(call, false);
    if (!a) return std::move(a).take_error();
    // Starts from a lone ok button, custom-labelled when okButtonLabel is given. An explicit
    // buttons value then replaces it entirely, label and all.
    dialog::ButtonSet set = a->ok_label ? dialog::ok_custom(*a->ok_label) : dialog::standard_ok();
    const json& args = call_args(call);
    if (auto b = args.find("buttons"); b != args.end() && !b->is_null()) {
      auto parsed = dialog::parse_buttons(*b);
      if (!parsed) return err(invalid_args(call, "buttons", parsed.error()));
      set = std::move(parsed).value();
    }
    auto shown = show_box(platform, ctx, call, *a, std::move(set));
    // Replies with the pressed button's text, such as Ok, No or a custom label.
    return Reply(ordered_json(dialog::result_text(shown.set, shown.pressed)));
  }};

  // Confirm and ask differ only in their standard ids and in the default texts used when just one
  // label is custom.
  s.commands["confirm"] = {Dispatch::Task, [&platform, &ctx](const Call& call) {
    return question(platform, ctx, call, {platform::kButtonOk, platform::kButtonCancel}, "Ok",
                    "Cancel");
  }};
  s.commands["ask"] = {Dispatch::Task, [&platform, &ctx](const Call& call) {
    return question(platform, ctx, call, {platform::kButtonYes, platform::kButtonNo}, "Yes", "No");
  }};

  s.commands["save"] = {Dispatch::Task, [&platform, &scope](const Call& call) -> Result<Reply> {
    auto options = options_arg(call);
    if (!options) return std::move(options).take_error();
    platform::SaveSpec spec;
    if (auto read = read_file_dialog_options(call, *options, spec); !read)
      return std::move(read).take_error();
    auto create = member<bool>(call, *options, "canCreateDirectories");
    if (!create) return std::move(create).take_error();
    // A missing canCreateDirectories means false.
    spec.can_create_directories = create->value_or(false);

    auto chosen = on_dialog_thread([&] { return platform.save_dialog(spec); });
    // A cancelled dialog replies null and adds nothing to the scope.
    if (!chosen) return reply_null();
    // Exactly the chosen file becomes writable, before the page learns its path.
    scope.allow_file_in_scope(*chosen);
    return Reply(ordered_json(*chosen));
  }};

  s.commands["open"] = {Dispatch::Task, [&platform, &scope](const Call& call) -> Result<Reply> {
    auto options = options_arg(call);
    if (!options) return std::move(options).take_error();
    platform::OpenSpec spec;
    if (auto read = read_file_dialog_options(call, *options, spec); !read)
      return std::move(read).take_error();
    // Each flag is read the same way and written through a member pointer; absent or null means
    // false.
    for (auto [key, field] : {std::pair{"directory", &platform::OpenSpec::directory},
                              std::pair{"multiple", &platform::OpenSpec::multiple},
                              std::pair{"recursive", &platform::OpenSpec::recursive}}) {
      auto flag = member<bool>(call, *options, key);
      if (!flag) return std::move(flag).take_error();
      spec.*field = flag->value_or(false);
    }

    auto picked = on_dialog_thread([&] { return platform.open_dialog(spec); });
    // A cancel or an empty pick both reply null and grant nothing.
    if (!picked || picked->empty()) return reply_null();
    // The picks join the runtime scope: files as themselves, folders with what lies in them.
    for (const auto& p : *picked) {
      // A folder is added with the recursive flag passed on as given; a file is added on its own.
      if (spec.directory) scope.allow_directory_in_scope(p, spec.recursive);
      else scope.allow_file_in_scope(p);
    }
    // In single mode the first path comes back as text. In multiple mode the reply is a list, even
    // when it holds one path.
    if (!spec.multiple) return Reply(ordered_json(picked->front()));
    ordered_json list = ordered_json::array();
    for (const auto& p : *picked) list.push_back(p);
    return Reply(list);
  }};

  // Empty when no such script is embedded.
  s.page_script = std::string(scripts::page_script("services/dialog"));
  return s;
}

}  // namespace kzv
