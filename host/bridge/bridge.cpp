#include "host/bridge/bridge.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>

#include "host/bridge/acl.h"
#include "host/bridge/tasks.h"
#include "host/bridge/wire.h"
#include "host/platform/os.h"
#include "host/scripts/scripts.h"
#include "host/util/spin.h"
#include "host/util/url.h"
#include "host/util/z85.h"

namespace kzv::bridge {

namespace {

// The scheme name of the bridge endpoint; the page scripts build the host's scheme URLs from
// the endpoint's origin by putting another scheme in its place.
constexpr std::string_view kBridgeScheme = "kelvaro-ipc";
// Task commands may block their thread for long: a dialog until the user answers, an SQL
// statement up to 30 s for a free connection. Enough threads that a full pool of ten
// connections, its waiters and a dialog never starve the file commands.
constexpr unsigned kTaskThreads = 32;

std::vector<uint8_t> random_bytes(size_t n) {
  std::vector<uint8_t> out(n);
  if (!os::random_bytes(out.data(), n))
    throw std::runtime_error("no system random source for the invoke key");
  return out;
}

std::string make_invoke_key() { return *z85_encode(random_bytes(16)); }

bool same_key(std::string_view a, std::string_view b) {
  // Compared in constant time so that the answer time tells nothing about the key.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string json_text(const std::string& s) {
  return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
}

// "http://{scheme}.localhost:1234/" for an endpoint at "http://kelvaro-ipc.localhost:1234",
// "{scheme}://localhost/" for one at "kelvaro-ipc://localhost".
std::string scheme_url_shape(const std::string& bridge_origin) {
  auto url = parse_url(bridge_origin);
  if (!url) return bridge_origin + "/";
  const std::string prefix = std::string(kBridgeScheme) + ".";
  if (url->host.rfind(prefix, 0) == 0) {
    std::string shape = url->scheme + "://{scheme}." + url->host.substr(prefix.size());
    if (url->port) shape += ":" + std::to_string(*url->port);
    return shape + "/";
  }
  if (url->scheme == kBridgeScheme) return "{scheme}://" + url->host_port() + "/";
  return bridge_origin + "/";
}

// One answer, delivered at most once whatever the path that produced it.
class AnswerOnce {
 public:
  using Sink = std::function<void(bool ok, const Reply& reply)>;
  explicit AnswerOnce(Sink sink) : sink_(std::move(sink)) {}
  void operator()(bool ok, const Reply& reply) {
    if (done_.exchange(true)) return;
    sink_(ok, reply);
  }

 private:
  Sink sink_;
  std::atomic<bool> done_{false};
};

void deliver(AnswerOnce& answer, Result<Reply> result) {
  if (result) answer(true, result.value());
  else answer(false, ordered_json(result.error()));
}

// The meeting point of a started command's answer and the main thread, which waits for it for
// the command's answer watch: whichever of the two comes second, the worker handing the answer
// over or the main thread giving up its wait, decides where the answer is delivered, and it is
// delivered once. Waking a sleeping thread costs tens of microseconds on a busy machine, and on
// a virtual machine more, about as long as one SQL statement takes; the main thread has nothing
// else to do meanwhile unless the page sends calls that do not wait for each other.
class Handover {
 public:
  // Without a watch the main thread does not wait, and every answer goes to its loop.
  explicit Handover(std::chrono::microseconds watch)
      : watch_(watch), state_(watch.count() > 0 ? kWaiting : kLeft) {}

  // From the worker: true when the main thread still waits and will deliver `result` itself.
  bool hand(Result<Reply> result) {
    result_.emplace(std::move(result));
    int expected = kWaiting;
    return state_.compare_exchange_strong(expected, kHanded, std::memory_order_acq_rel);
  }

  // On the main thread: true when the answer was handed over within the watch; false when the
  // worker is to send it to the main thread's loop instead.
  bool wait() {
    if (watch_.count() <= 0) return false;
    if (watch_for(watch_, [this] { return state_.load(std::memory_order_acquire) == kHanded; }))
      return true;
    int expected = kWaiting;
    return !state_.compare_exchange_strong(expected, kLeft, std::memory_order_acq_rel);
  }

  Result<Reply> take() { return std::move(*result_); }

 private:
  static constexpr int kWaiting = 0, kHanded = 1, kLeft = 2;
  const std::chrono::microseconds watch_;
  std::atomic<int> state_;
  std::optional<Result<Reply>> result_;
};

Result<Reply> run_handler(const Handler& handler, const Call& call) {
  // A handler must not throw across the bridge; one that does still answers its call.
  try {
    return handler(call);
  } catch (const std::exception& e) {
    const std::string what = e.what();
    return err(what.empty() ? "command " + call.name + " failed" : what);
  } catch (...) {
    return err("command " + call.name + " failed");
  }
}

}  // namespace

struct Bridge::Impl {
  const config::AppContext& ctx;
  platform::Platform& platform;
  std::vector<Service> services;
  std::map<std::string, size_t, std::less<>> by_name;
  std::string invoke_key;
  OriginRules origins;
  TaskPool tasks{kTaskThreads};

  Impl(const config::AppContext& c, platform::Platform& p, std::vector<Service> s)
      : ctx(c),
        platform(p),
        services(std::move(s)),
        invoke_key(make_invoke_key()),
        origins(p.asset_origin(), p.own_schemes()) {
    for (size_t i = 0; i < services.size(); ++i) by_name.emplace(services[i].name, i);
  }

  void dispatch(IncomingCall in, const std::string& webview_label,
                std::shared_ptr<AnswerOnce> answer);
};

void Bridge::Impl::dispatch(IncomingCall in, const std::string& webview_label,
                            std::shared_ptr<AnswerOnce> answer) {
  auto refuse = [&](std::string text) { (*answer)(false, ordered_json(std::move(text))); };

  const config::Context origin_class = origins.classify(in.origin);

  if (!same_key(in.invoke_key, invoke_key)) {
    std::fputs("kzv: dropped a bridge call that carried a wrong invoke key\n", stderr);
    return;
  }

  auto call = std::make_shared<Call>();
  call->command = std::move(in.command);
  call->payload = std::move(in.payload);
  call->headers = std::move(in.headers);
  call->webview_label = webview_label;
  // Every web view of this program fills the window of the same label.
  call->window_label = webview_label;

  constexpr std::string_view kPrefix = "plugin:";
  const bool plugin = call->command.rfind(kPrefix, 0) == 0;
  if (plugin) {
    const std::string rest = call->command.substr(kPrefix.size());
    const auto bar = rest.find('|');
    call->service = rest.substr(0, bar);
    call->name = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
  } else {
    call->name = call->command;
  }

  if (plugin && call->command != kChannelFetchCommand) {
    auto matched = check_grants(ctx.grants, call->command, origin_class, call->window_label,
                                call->webview_label);
    if (!matched) return refuse("Command " + call->command + " not allowed by ACL");
    for (const config::GrantEntry* entry : *matched) {
      if (!entry->scope) continue;
      if (auto s = ctx.grants.command_scopes.find(*entry->scope);
          s != ctx.grants.command_scopes.end())
        call->command_scopes.push_back(s->second);
    }
    if (auto g = ctx.grants.global_scopes.find(call->service); g != ctx.grants.global_scopes.end())
      call->global_scope = g->second;
  }

  const Command* command = nullptr;
  if (plugin) {
    if (auto s = by_name.find(call->service); s != by_name.end()) {
      const auto& table = services[s->second].commands;
      if (auto c = table.find(call->name); c != table.end()) command = &c->second;
    }
  }
  if (!command) return refuse("Command " + call->name + " not found");

  if (command->dispatch == Dispatch::Inline) {
    auto result = run_handler(command->run, *call);
    if (result) (*answer)(true, result.value());
    else (*answer)(false, ordered_json(result.error()));
    return;
  }

  platform::Platform& main = platform;
  // On the main thread, whichever path the answer took: once it is given, the page's next call
  // of a chain is on its way.
  const std::chrono::microseconds next_call = command->next_call_watch;
  auto finish = [answer, &main, next_call](Result<Reply> result) {
    deliver(*answer, std::move(result));
    if (next_call.count() > 0) main.stay_awake(next_call);
  };
  if (command->start) {
    // The answer travels straight from the thread that finished the work to the main thread,
    // which may wait for it a moment before it goes back to its loop (Handover).
    auto handover = std::make_shared<Handover>(command->answer_watch);
    Respond respond = [handover, finish, &main](Result<Reply> result) {
      if (handover->hand(std::move(result))) return;
      main.post_to_main([handover, finish] { finish(handover->take()); });
    };
    bool taken = false;
    try {
      taken = command->start(call, respond);
    } catch (...) {
      taken = false;
    }
    if (taken) {
      if (handover->wait()) finish(handover->take());
      return;
    }
  }

  Handler handler = command->run;
  const bool queued = tasks.submit([handler, call, finish, &main] {
    auto result = std::make_shared<Result<Reply>>(run_handler(handler, *call));
    main.post_to_main([result, finish] { finish(std::move(*result)); });
  });
  if (!queued) refuse("the host is shutting down");
}

Bridge::Bridge(const config::AppContext& ctx, platform::Platform& platform,
               std::vector<Service> services)
    : impl_(std::make_unique<Impl>(ctx, platform, std::move(services))) {}

Bridge::~Bridge() { impl_->tasks.shutdown(); }

const std::string& Bridge::invoke_key() const { return impl_->invoke_key; }

std::vector<std::string> Bridge::page_scripts(const std::string& window_label,
                                              const std::string& webview_label) const {
  std::vector<std::string> out;
  out.emplace_back(scripts::page_script("bridge/presence"));

  std::string transport(scripts::page_script("bridge/transport"));
  replace_all(transport, "__KZV_INVOKE_KEY__", json_text(impl_->invoke_key));
  replace_all(transport, "__KZV_BRIDGE_ORIGIN__", json_text(impl_->platform.bridge_origin()));
  out.push_back(std::move(transport));

  std::string labels(scripts::page_script("bridge/labels"));
  replace_all(labels, "__KZV_WINDOW_LABEL__", json_text(window_label));
  replace_all(labels, "__KZV_WEBVIEW_LABEL__", json_text(webview_label));
  out.push_back(std::move(labels));

  std::string core(scripts::page_script("bridge/core"));
  replace_all(core, "__KZV_SCHEME_URL__",
              json_text(scheme_url_shape(impl_->platform.bridge_origin())));
  out.push_back(std::move(core));

  for (const auto& service : impl_->services)
    if (!service.page_script.empty()) out.push_back(service.page_script);
  return out;
}

void Bridge::serve_endpoint(platform::HttpRequest request,
                            std::function<void(platform::HttpResponse)> respond) {
  const std::string label = request.webview_label;
  EndpointRead read = read_endpoint_request(request, impl_->platform.has_window(label));
  switch (read.kind) {
    case EndpointRead::Preflight: return respond(preflight_response());
    case EndpointRead::MethodNotAllowed: return respond(method_not_allowed_response());
    case EndpointRead::Failed: return respond(failure_response(read.failure));
    case EndpointRead::Call: break;
  }
  auto answer = std::make_shared<AnswerOnce>(
      [respond = std::move(respond)](bool ok, const Reply& reply) {
        respond(call_response(ok, reply));
      });
  impl_->dispatch(std::move(read.call), label, std::move(answer));
}

void Bridge::native_message(const std::string& webview_label, const std::string& page_url,
                            const std::string& text) {
  auto read = parse_fallback_message(text, page_url);
  if (!read) {
    impl_->platform.eval_script(webview_label, console_error_script(read.error()));
    return;
  }
  const uint32_t ok_id = read->callback, error_id = read->error;
  platform::Platform& platform = impl_->platform;
  auto answer = std::make_shared<AnswerOnce>(
      [&platform, webview_label, ok_id, error_id](bool ok, const Reply& reply) {
        platform.eval_script(webview_label, fallback_answer_script(ok ? ok_id : error_id, reply));
      });
  impl_->dispatch(std::move(read).value(), webview_label, std::move(answer));
}

void Bridge::exit() {
  for (auto& service : impl_->services) {
    if (!service.on_exit) continue;
    try {
      service.on_exit();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kzv: the %s service failed to exit cleanly: %s\n",
                   service.name.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "kzv: the %s service failed to exit cleanly\n", service.name.c_str());
    }
  }
}

}  // namespace kzv::bridge
