// A Platform that hands every call to another one; test programs override create_window to
// add their own page scripts or to look at what the web view hands over.
#pragma once

#include <memory>

#include "host/platform/platform.h"

namespace kzv::gtktest {

using namespace kzv::platform;

// Every override passes its arguments unchanged to inner_ and returns its result. A subclass
// therefore overrides only the calls it wants to change and inherits plain forwarding for the
// rest.
class ForwardingPlatform : public Platform {
 public:
  // Takes sole ownership of the wrapped platform. inner must not be null, since every method
  // dereferences it.
  explicit ForwardingPlatform(std::unique_ptr<Platform> inner) : inner_(std::move(inner)) {}

  std::string asset_origin() const override { return inner_->asset_origin(); }
  std::string bridge_origin() const override { return inner_->bridge_origin(); }
  std::vector<std::string> own_schemes() const override { return inner_->own_schemes(); }
  Result<void> run(std::function<void()> ready) override { return inner_->run(std::move(ready)); }
  void quit() override { inner_->quit(); }
  void post_to_main(std::function<void()> fn) override { inner_->post_to_main(std::move(fn)); }
  void stay_awake(std::chrono::microseconds w) override { inner_->stay_awake(w); }
  // The usual override point. A subclass can pass a changed spec, or its own host, to the wrapped
  // platform through inner().
  Result<void> create_window(const WindowSpec& spec, WebViewHost& host) override {
    return inner_->create_window(spec, host);
  }
  void eval_script(const std::string& l, const std::string& s) override { inner_->eval_script(l, s); }
  bool has_window(const std::string& l) const override { return inner_->has_window(l); }
  void minimize(const std::string& l) override { inner_->minimize(l); }
  void toggle_maximize(const std::string& l) override { inner_->toggle_maximize(l); }
  void close(const std::string& l) override { inner_->close(l); }
  void start_dragging(const std::string& l) override { inner_->start_dragging(l); }
  WindowState window_state(const std::string& l) const override { return inner_->window_state(l); }
  std::optional<int> message_box(const MessageSpec& s) override { return inner_->message_box(s); }
  std::optional<std::string> save_dialog(const SaveSpec& s) override {
    return inner_->save_dialog(s);
  }
  std::optional<std::vector<std::string>> open_dialog(const OpenSpec& s) override {
    return inner_->open_dialog(s);
  }
  Result<void> open_url(const std::string& u, const std::optional<std::string>& w) override {
    return inner_->open_url(u, w);
  }
  Result<void> reveal_item(const std::string& p) override { return inner_->reveal_item(p); }
  std::optional<std::string> base_folder(int n) const override { return inner_->base_folder(n); }
  CredentialStore& credentials() override { return inner_->credentials(); }

 protected:
  // Gives subclasses the wrapped platform itself, so their overrides can call it directly instead
  // of going back through their own overrides.
  Platform& inner() { return *inner_; }

 private:
  std::unique_ptr<Platform> inner_;
};

// A WebViewHost that hands everything to another one.
class ForwardingHost : public WebViewHost {
 public:
  // Holds only a reference. The wrapped host must outlive this one, because every call is passed
  // on to it.
  explicit ForwardingHost(WebViewHost& inner) : inner_(inner) {}
  HttpResponse serve_asset(const HttpRequest& r) override { return inner_.serve_asset(r); }
  // Moves both the request and the respond callback on, so the wrapped host answers the page
  // directly.
  void serve_bridge(HttpRequest r, std::function<void(HttpResponse)> respond) override {
    inner_.serve_bridge(std::move(r), std::move(respond));
  }
  void native_message(const std::string& label, const std::string& url,
                      const std::string& text) override {
    inner_.native_message(label, url, text);
  }
  void drag(const std::string& label, const DragEvent& e) override { inner_.drag(label, e); }

 private:
  WebViewHost& inner_;
};

}  // namespace kzv::gtktest
