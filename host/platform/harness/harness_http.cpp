#include "host/platform/harness/harness_http.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/platform/harness/html_inject.h"
#include "host/platform/harness/main_loop.h"
#include "host/platform/harness/push_channel.h"
#include "host/platform/harness/recorder.h"

namespace kzv::harness {

extern const char kWebviewLayerSource[];  // webview_layer.js, embedded at build time

namespace {

using nlohmann::json;
using platform::HttpRequest;
using platform::HttpResponse;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The host name of a Host header, without the port.
std::string host_name(const std::string& header) {
  auto colon = header.rfind(':');
  return lower(colon == std::string::npos ? header : header.substr(0, colon));
}

std::string raw_path(const httplib::Request& req) {
  return req.target.substr(0, req.target.find('?'));
}

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void text(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "text/plain");
}

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(dump(body), "application/json");
}

void write(httplib::Response& res, const HttpResponse& answer) {
  res.status = answer.status;
  for (const auto& h : answer.headers) res.set_header(h.name, h.value);
  res.body.assign(answer.body.begin(), answer.body.end());
}

HttpResponse plain(int status, std::string_view body) {
  HttpResponse r;
  r.status = status;
  r.headers.push_back({"Content-Type", "text/plain"});
  r.body.assign(body.begin(), body.end());
  return r;
}

// httplib adds these of its own to the request's headers; the page sent none of them.
bool added_by_server(const std::string& name) {
  return name == "LOCAL_ADDR" || name == "LOCAL_PORT" || name == "REMOTE_ADDR" ||
         name == "REMOTE_PORT";
}

HttpRequest to_request(const httplib::Request& req, const std::string& origin,
                       const std::string& webview_label) {
  HttpRequest r;
  r.method = req.method;
  r.uri = origin + req.target;
  for (const auto& [name, value] : req.headers) {
    if (!added_by_server(name)) r.headers.push_back({name, value});
  }
  r.body.assign(req.body.begin(), req.body.end());
  r.webview_label = webview_label;
  return r;
}

bool is_html(const HttpResponse& r) {
  for (const auto& h : r.headers) {
    if (lower(h.name) == "content-type") return lower(h.value).rfind("text/html", 0) == 0;
  }
  return false;
}

bool same_text(const std::string& a, const std::string& b) {
  // Compared in full whatever the first difference, so the time says nothing about the token.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

Result<platform::Position> read_position(const json& body) {
  auto it = body.find("position");
  if (it == body.end() || !it->is_object()) return err("`position` {x, y} is required");
  auto x = it->find("x"), y = it->find("y");
  if (x == it->end() || y == it->end() || !x->is_number() || !y->is_number())
    return err("`position` needs numbers `x` and `y`");
  return platform::Position{x->get<double>(), y->get<double>()};
}

Result<std::vector<std::string>> read_paths(const json& body) {
  auto it = body.find("paths");
  if (it == body.end() || !it->is_array()) return err("`paths` (a list of texts) is required");
  std::vector<std::string> paths;
  for (const auto& p : *it) {
    if (!p.is_string()) return err("every entry of `paths` is a text");
    auto path = p.get<std::string>();
    if (path.empty() || path[0] != '/') return err("dropped paths are absolute: " + path);
    paths.push_back(std::move(path));
  }
  return paths;
}

Result<platform::DragEvent> read_drag(std::string_view which, const json& body) {
  platform::DragEvent event;
  if (which == "drag-leave") {
    event.kind = platform::DragKind::Leave;
    return event;
  }
  event.kind = which == "drag-enter"  ? platform::DragKind::Enter
               : which == "drag-over" ? platform::DragKind::Over
                                      : platform::DragKind::Drop;
  auto position = read_position(body);
  if (!position) return std::move(position).take_error();
  event.position = *position;
  if (event.kind != platform::DragKind::Over) {
    auto paths = read_paths(body);
    if (!paths) return std::move(paths).take_error();
    event.paths = std::move(*paths);
  }
  return event;
}

// The server's workers: a thread per connection being served, started when a connection finds
// none idle, up to a limit; past it connections wait for a thread. Started on demand rather than
// all at once, a server is ready at once instead of after starting every thread it may need.
class GrowingPool : public httplib::TaskQueue {
 public:
  explicit GrowingPool(size_t limit) : limit_(limit) {}
  ~GrowingPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(fn));
      if (!stopping_ && idle_ < jobs_.size() && threads_.size() < limit_)
        threads_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    wake_.notify_all();
    // No thread starts after stopping_ is set, so the list no longer changes.
    for (auto& t : threads_) t.join();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      --idle_;
      // Connections accepted before the stop are still served.
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

std::string webview_layer_script(const std::string& bridge_origin, uint64_t document) {
  std::string script = kWebviewLayerSource;
  auto put = [&](std::string_view name, const std::string& value) {
    auto at = script.find(name);
    if (at != std::string::npos) script.replace(at, name.size(), value);
  };
  put("__KZV_BRIDGE_ORIGIN__", dump(json(bridge_origin)));
  put("__KZV_DOCUMENT__", std::to_string(document));
  return script;
}

HarnessPlatform::Http::Http(HarnessPlatform& platform) : p_(platform) { configure(server_); }

void HarnessPlatform::Http::configure(httplib::Server& server) {
  // Room for the page's parallel connections to both origins, the push stream and calls that
  // the host never answers (a wrong invoke key), each of which holds a thread.
  server.new_task_queue = [] { return new GrowingPool(64); };
  server.set_keep_alive_max_count(1000);
  // An idle kept-alive connection holds up the server's stop for this long.
  server.set_keep_alive_timeout(1);
  // Headers and body leave in separate writes; without this each answer waits for the peer's
  // delayed acknowledgement.
  server.set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  const char* any = "[\\s\\S]*";
  server.Get(any, handler);
  server.Post(any, handler);
  server.Put(any, handler);
  server.Patch(any, handler);
  server.Delete(any, handler);
  server.Options(any, handler);
}

int HarnessPlatform::Http::bind(int port) {
  int bound = port == 0 ? server_.bind_to_any_port("127.0.0.1")
                        : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0)
    throw std::runtime_error("unable to listen on 127.0.0.1:" + std::to_string(port));
  // Without it (no IPv6 on the machine, or the port taken there) the browser still connects,
  // after one refused attempt per connection.
  server6_.emplace();
  configure(*server6_);
  if (!server6_->bind_to_port("::1", bound)) server6_.reset();
  return bound;
}

void HarnessPlatform::Http::listen() {
  std::thread serve6;
  std::atomic<bool> serve6_done{false};
  if (server6_) {
    serve6 = std::thread([this, &serve6_done] {
      server6_->listen_after_bind();
      serve6_done = true;
    });
  }
  server_.listen_after_bind();
  if (serve6.joinable()) {
    // stop() stopped it as well, unless that came before it listened, which it does not see.
    while (!server6_->is_running() && !serve6_done)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server6_->stop();
    serve6.join();
  }
}

void HarnessPlatform::Http::stop() {
  server_.stop();
  if (server6_) server6_->stop();
}

bool HarnessPlatform::Http::running() const { return server_.is_running(); }

std::optional<HttpResponse> HarnessPlatform::Http::on_main(std::function<void(Respond)> work) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<HttpResponse> answer;
  };
  auto slot = std::make_shared<Slot>();
  p_.loop_->post([work = std::move(work), slot] {
    work([slot](HttpResponse answer) {
      {
        std::lock_guard lock(slot->mutex);
        if (slot->answer) return;
        slot->answer = std::move(answer);
      }
      slot->done.notify_all();
    });
  });
  std::unique_lock lock(slot->mutex);
  while (!slot->answer) {
    // A call that is never answered holds its connection until the loop ends.
    if (p_.loop_->quitting()) return std::nullopt;
    slot->done.wait_for(lock, std::chrono::milliseconds(100));
  }
  return std::move(slot->answer);
}

void HarnessPlatform::Http::handle(const httplib::Request& req, httplib::Response& res) {
  std::string host = host_name(req.get_header_value("Host"));
  if (host == kAssetHost) return serve_asset(req, res);
  if (host != kBridgeHost) return text(res, 421, "unknown host " + host);
  std::string path = raw_path(req);
  if (path == "/events") return serve_events(req, res);
  if (path == "/native") return serve_native(req, res);
  if (path.rfind("/control/", 0) == 0) return serve_control(req, res, path);
  serve_endpoint(req, res);
}

void HarnessPlatform::Http::serve_asset(const httplib::Request& req, httplib::Response& res) {
  // Only the top document of a navigation gets the page scripts, as a web view runs them in
  // the main frame; a plain fetch of the same file gets it as stored.
  bool document = lower(req.get_header_value("Sec-Fetch-Dest")) == "document";
  auto request = to_request(req, p_.asset_origin(), "");
  auto answer = on_main([this, request = std::move(request), document](Respond respond) mutable {
    if (!p_.window_ || p_.window_->closed) return respond(plain(503, "no web view"));
    auto& window = *p_.window_;
    request.webview_label = window.spec.label;
    HttpResponse r = window.host->serve_asset(request);
    if (document && r.status == 200 && is_html(r)) {
      uint64_t id = p_.push_->begin_document();
      std::vector<std::string> scripts{webview_layer_script(p_.bridge_origin(), id)};
      scripts.insert(scripts.end(), window.spec.page_scripts.begin(),
                     window.spec.page_scripts.end());
      std::string html = inject_scripts(
          std::string_view(reinterpret_cast<const char*>(r.body.data()), r.body.size()),
          scripts);
      r.body.assign(html.begin(), html.end());
    }
    respond(std::move(r));
  });
  if (!answer) return text(res, 503, "the harness is stopping");
  write(res, *answer);
}

void HarnessPlatform::Http::serve_events(const httplib::Request& req, httplib::Response& res) {
  // Only the page served from the asset origin may read what the host evaluates in it.
  if (req.get_header_value("Origin") != p_.asset_origin()) return text(res, 403, "forbidden");
  res.set_header("Access-Control-Allow-Origin", p_.asset_origin());
  if (req.method != "GET") return text(res, 405, "only GET is allowed");
  uint64_t document = 0;
  try {
    document = std::stoull(req.get_param_value("document"));
  } catch (const std::exception&) {
    return text(res, 400, "missing document");
  }
  auto stream = p_.push_->attach(document);
  if (!stream) {
    // 204 tells the page's EventSource not to try again: that document is gone.
    res.status = 204;
    return;
  }
  res.set_header("Cache-Control", "no-store");
  PushChannel* push = p_.push_.get();
  res.set_chunked_content_provider(
      "text/event-stream",
      [push, document, stream = *stream, started = false](size_t, httplib::DataSink& sink) mutable {
        if (!started) {
          started = true;
          static const char retry[] = "retry: 500\n\n";
          return sink.write(retry, sizeof retry - 1);
        }
        std::string script;
        switch (push->next(document, stream, script, std::chrono::seconds(5))) {
          case PushChannel::Next::Script: {
            std::string event = "data: " + dump(json(script)) + "\n\n";
            if (sink.write(event.data(), event.size())) return true;
            push->give_back(document, stream, std::move(script));
            return false;
          }
          case PushChannel::Next::Timeout: {
            // A comment line: finds out whether the page is still there.
            static const char ping[] = ":\n\n";
            return sink.write(ping, sizeof ping - 1);
          }
          case PushChannel::Next::Ended:
            break;
        }
        sink.done();
        return true;
      });
}

void HarnessPlatform::Http::serve_native(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Access-Control-Allow-Origin", "*");
  if (req.method == "OPTIONS") {
    res.set_header("Access-Control-Allow-Headers", "*");
    res.status = 204;
    return;
  }
  if (req.method != "POST") return text(res, 405, "only POST is allowed");
  // The page's URL as the browser vouches for it: a cross-origin POST always carries Origin.
  std::string page_url = req.get_header_value("Origin");
  std::string message = req.body;
  // Handed over before the answer, so the page's next message queues behind this one.
  p_.loop_->post([this, page_url, message] {
    if (!p_.window_ || p_.window_->closed) return;
    p_.window_->host->native_message(p_.window_->spec.label, page_url, message);
  });
  res.status = 204;
}

void HarnessPlatform::Http::serve_endpoint(const httplib::Request& req, httplib::Response& res) {
  auto request = to_request(req, p_.bridge_origin(), "");
  auto answer = on_main([this, request = std::move(request)](Respond respond) mutable {
    if (!p_.window_ || p_.window_->closed) return respond(plain(503, "no web view"));
    request.webview_label = p_.window_->spec.label;
    p_.window_->host->serve_bridge(std::move(request), std::move(respond));
  });
  if (!answer) return text(res, 503, "the harness is stopping");
  write(res, *answer);
}

void HarnessPlatform::Http::serve_control(const httplib::Request& req, httplib::Response& res,
                                          std::string_view path) {
  if (!same_text(req.get_header_value(std::string(kControlTokenHeader).c_str()), p_.token_))
    return send_json(res, 403, {{"error", "wrong or missing control token"}});
  std::string_view what = path.substr(std::string_view("/control/").size());
  json body = json::object();
  if (req.method == "POST" && !req.body.empty()) {
    body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return send_json(res, 400, {{"error", "the body is not JSON"}});
  }
  auto on_main_json = [&](std::function<json()> read) {
    auto answer = on_main([read = std::move(read)](Respond respond) {
      HttpResponse r;
      std::string text = dump(read());
      r.body.assign(text.begin(), text.end());
      respond(std::move(r));
    });
    if (!answer) return text(res, 503, "the harness is stopping");
    res.set_content(std::string(answer->body.begin(), answer->body.end()), "application/json");
  };

  if (req.method == "POST" &&
      (what == "drag-enter" || what == "drag-over" || what == "drag-drop" ||
       what == "drag-leave")) {
    if (!body.is_object()) return send_json(res, 400, {{"error", "the body is an object"}});
    auto event = read_drag(what, body);
    if (!event) return send_json(res, 400, {{"error", event.error()}});
    return on_main_json([this, event = *event]() -> json {
      if (!p_.window_ || p_.window_->closed) return {{"error", "no web view"}};
      p_.window_->host->drag(p_.window_->spec.label, event);
      return json::object();
    });
  }
  if (req.method == "POST" && what == "dialog-answers") {
    auto added = p_.recorder_->add_dialog_answers(body);
    if (!added) return send_json(res, 400, {{"error", added.error()}});
    return send_json(res, 200, json::object());
  }
  if (req.method == "GET" && what == "dialogs") return send_json(res, 200, p_.recorder_->dialogs());
  if (req.method == "GET" && what == "opened-urls")
    return send_json(res, 200, p_.recorder_->opened_urls());
  if (req.method == "GET" && what == "revealed-items")
    return send_json(res, 200, p_.recorder_->revealed_items());
  if (req.method == "GET" && what == "window") {
    return on_main_json([this]() -> json {
      bool closed = !p_.window_ || p_.window_->closed;
      return {{"minimized", p_.window_ && p_.window_->minimized},
              {"maximized", p_.window_ && p_.window_->maximized},
              {"closed", closed},
              {"startDragging", p_.window_ ? p_.window_->drag_starts : 0}};
    });
  }
  send_json(res, 404, {{"error", "no control endpoint " + std::string(what)}});
}

}  // namespace kzv::harness
