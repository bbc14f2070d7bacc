// kzv-bench-start-kzv [--shot <png>]: the program's own start-up (services, configuration on its
// thread, stored front end, bridge, page scripts) on the GTK platform, with marks printed along
// the way and one page script added that reports the first frame showing the title bar. Every
// asset request and every bridge call before that frame is printed with its start and end.
// Closes the window once that frame is on screen. A benchmark program only: `kzv` has none of
// this.
#include <cstring>
#include <memory>
#include <string>

#include "host/app/run.h"
#include "host/platform/gtk/bench/start_marks.h"
#include "host/platform/gtk/make_platform.h"
#include "host/platform/gtk/testkit/forwarding_platform.h"

namespace {

using namespace kzv::platform;
using namespace kzv::startbench;

const char* g_shot = nullptr;

std::string path_of(const std::string& uri) {
  size_t scheme = uri.find("://");
  size_t slash = scheme == std::string::npos ? 0 : uri.find('/', scheme + 3);
  return slash == std::string::npos ? "/" : uri.substr(slash);
}

class StartHost final : public kzv::gtktest::ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;

  HttpResponse serve_asset(const HttpRequest& request) override {
    double start = mono_ms();
    if (!first_asset_) mark("first-request", start);
    first_asset_ = true;
    HttpResponse response = ForwardingHost::serve_asset(request);
    if (!painted) {
      std::printf("kzv-start-asset:%.3f:%.3f:%zu:%s\n", start, mono_ms(), response.body.size(),
                  path_of(request.uri).c_str());
      std::fflush(stdout);
    }
    return response;
  }

  void serve_bridge(HttpRequest request, std::function<void(HttpResponse)> respond) override {
    if (painted || request.method != "POST") {
      ForwardingHost::serve_bridge(std::move(request), std::move(respond));
      return;
    }
    double start = mono_ms();
    std::string what = path_of(request.uri);
    ForwardingHost::serve_bridge(
        std::move(request), [this, start, what, respond = std::move(respond)](HttpResponse r) {
          if (!painted) {
            std::printf("kzv-start-call:%.3f:%.3f:%s\n", start, mono_ms(), what.c_str());
            std::fflush(stdout);
          }
          respond(std::move(r));
        });
  }

  void native_message(const std::string& label, const std::string& url,
                      const std::string& text) override {
    if (text.rfind(kMarkerPrefix, 0) == 0) {
      if (watch) watch->marker(text.substr(std::strlen(kMarkerPrefix)));
      return;
    }
    ForwardingHost::native_message(label, url, text);
  }

  PaintWatch* watch = nullptr;
  bool painted = false;

 private:
  bool first_asset_ = false;
};

class StartPlatform final : public kzv::gtktest::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  kzv::Result<void> create_window(const WindowSpec& spec, WebViewHost& host) override {
    mark("create-window");
    WindowSpec probed = spec;
    // The title bar is the one header of the root layout.
    probed.page_scripts.push_back(marker_script("header"));
    host_ = std::make_unique<StartHost>(host);
    auto created = inner().create_window(probed, *host_);
    if (!created) return created;
    mark("window-created");
    GtkWidget* toplevel = nullptr;
    WebKitWebView* view = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      // The web view sits under the window's resize border, itself a one-child container.
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
      while (child && !WEBKIT_IS_WEB_VIEW(child) && GTK_IS_BIN(child)) {
        child = gtk_bin_get_child(GTK_BIN(child));
      }
      if (child && WEBKIT_IS_WEB_VIEW(child)) {
        toplevel = GTK_WIDGET(l->data);
        view = WEBKIT_WEB_VIEW(child);
      }
    }
    g_list_free(all);
    if (!toplevel) return kzv::err("the probe found no web view window");
    label_ = spec.label;
    watch_ = std::make_unique<PaintWatch>(
        toplevel, view, [this, toplevel] {
          host_->painted = true;
          if (g_shot) save_window(toplevel, g_shot);
          mark("done");
          inner().close(label_);
        });
    host_->watch = watch_.get();
    return created;
  }

 private:
  std::unique_ptr<StartHost> host_;
  std::unique_ptr<PaintWatch> watch_;
  std::string label_;
};

}  // namespace

int main(int argc, char** argv) {
  mark("main");
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc) g_shot = argv[++i];
  }
  kzv::app::run([](const kzv::config::AppContext& ctx) -> std::unique_ptr<Platform> {
    mark("context-built");
    auto platform = std::make_unique<StartPlatform>(kzv::platform::gtk::make_gtk_platform(ctx));
    mark("platform-made");
    return platform;
  });
}
