// kzv-gtk-probe [--fallback] [--close]: the program's own start-up (services, configuration,
// stored front end, bridge) on the GTK platform, with one test script added to the page that
// calls the bridge and reports through the native channel; the reports go to standard output
// as "kzv-probe:<tag>:<json>" lines. --fallback makes every endpoint request fail in the page,
// so the calls travel the native channel; --close closes the window from the page afterwards.
// A test program only: the shipped `kzv` has no such switches.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/app/run.h"
#include "host/platform/gtk/make_platform.h"
#include "host/platform/gtk/testkit/forwarding_platform.h"

namespace {

using namespace kzv::platform;

constexpr const char* kBlockEndpoint = R"JS((function () {
  var real = window.fetch;
  window.__kzvProbeBlocked = 0;
  window.fetch = function (url) {
    if (String(url).indexOf('kelvaro-ipc:') === 0) {
      window.__kzvProbeBlocked++;
      return Promise.reject(new TypeError('blocked by the probe'));
    }
    return real.apply(this, arguments);
  };
})();
)JS";

std::string probe_script(bool close) {
  std::string s = R"JS((function () {
  var say = function (tag, value) {
    window.kzvNative.postMessage('kzv-probe:' + tag + ':' + JSON.stringify(value));
  };
  addEventListener('load', async function () {
    try {
      say('version', await window.kzvHost.invoke('plugin:app|version'));
    } catch (e) { say('version-error', String(e)); }
    try {
      await window.kzvHost.invoke('plugin:nosuch|thing');
      say('refused', null);
    } catch (e) { say('refused', String(e)); }
    say('blocked', window.__kzvProbeBlocked || 0);
    say('href', location.href);
)JS";
  if (close) s += "    window.kzvHost.invoke('plugin:window|close', {label: 'main'});\n";
  s += "  });\n})();\n";
  return s;
}

// Prints the probe's reports and hands everything else to the program's own host.
class ProbeHost final : public kzv::gtktest::ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;
  void native_message(const std::string& label, const std::string& url,
                      const std::string& text) override {
    if (text.rfind("kzv-probe:", 0) == 0) {
      std::printf("%s\n", text.c_str());
      std::fflush(stdout);
      return;
    }
    ForwardingHost::native_message(label, url, text);
  }
};

class ProbePlatform final : public kzv::gtktest::ForwardingPlatform {
 public:
  ProbePlatform(std::unique_ptr<Platform> inner, bool fallback, bool close)
      : ForwardingPlatform(std::move(inner)), fallback_(fallback), close_(close) {}

  kzv::Result<void> create_window(const WindowSpec& spec, WebViewHost& host) override {
    WindowSpec probed = spec;
    if (fallback_) probed.page_scripts.insert(probed.page_scripts.begin(), kBlockEndpoint);
    probed.page_scripts.push_back(probe_script(close_));
    host_ = std::make_unique<ProbeHost>(host);
    return inner().create_window(probed, *host_);
  }

 private:
  std::unique_ptr<ProbeHost> host_;
  bool fallback_, close_;
};

}  // namespace

int main(int argc, char** argv) {
  bool fallback = false, close = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fallback") == 0) fallback = true;
    else if (std::strcmp(argv[i], "--close") == 0) close = true;
    else {
      std::fprintf(stderr, "usage: kzv-gtk-probe [--fallback] [--close]\n");
      return 2;
    }
  }
  kzv::app::run([=](const kzv::config::AppContext& ctx) -> std::unique_ptr<Platform> {
    return std::make_unique<ProbePlatform>(kzv::platform::gtk::make_gtk_platform(ctx), fallback,
                                           close);
  });
}
