// kzv-bench-bridge: in the GTK web view of the real program (start-up, bridge, page scripts),
// the round trip of a trivial bridge call ("plugin:app|version") against a bare fetch to a
// custom-scheme handler that answers at once, measured in the same run, interleaved. Prints
// both medians and their ratio; the window closes itself when done.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <memory>
#include <string>

#include "host/app/run.h"
#include "host/platform/gtk/bench/bare_answer.h"
#include "host/platform/gtk/make_platform.h"
#include "host/platform/gtk/testkit/forwarding_platform.h"

namespace {

using namespace kzv::platform;

// Calls are timed in batches: the page clock is coarse, a batch of sequential calls is not.
constexpr const char* kBenchScript = R"JS((function () {
  var BATCH = 250, ROUNDS = 30, WARM = 2;
  var say = function (text) { window.kzvNative.postMessage('kzv-bench:' + text); };
  var bare = function () {
    return fetch('kelvaro-ipc://localhost/__bench_bare', {method: 'POST', body: '{}',
      headers: {'Content-Type': 'application/json', 'Kzv-Callback': '1', 'Kzv-Error': '2',
                'Kzv-Invoke-Key': 'bench'}}).then(function (r) { return r.json(); });
  };
  var bridge = function () { return window.kzvHost.invoke('plugin:app|version'); };
  // The whole page side of a bridge call, answered by the bare handler: splits what the bridge
  // adds into the page's part and the host's.
  var pageSide = function () { return window.kzvHost.invoke('plugin:app|__bench_bare'); };
  var batch = async function (call) {
    var t0 = performance.now();
    for (var i = 0; i < BATCH; i++) await call();
    return (performance.now() - t0) / BATCH;
  };
  var median = function (xs) {
    var s = xs.slice().sort(function (a, b) { return a - b; });
    var m = s.length >> 1;
    return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
  };
  addEventListener('load', async function () {
    try {
      var version = await bridge();
      if (version !== '1.0.0') throw new Error('unexpected version ' + version);
      var tb = [], tf = [], tp = [];
      for (var r = 0; r < WARM + ROUNDS; r++) {
        var a = r % 2 ? await batch(bare) : null;
        var b = await batch(bridge);
        if (a === null) a = await batch(bare);
        var p = await batch(pageSide);
        if (r >= WARM) { tf.push(a); tb.push(b); tp.push(p); }
      }
      var mb = median(tb), mf = median(tf), mp = median(tp);
      say('calls per side: ' + ROUNDS * BATCH + ' (' + ROUNDS + ' batches of ' + BATCH + ')');
      say('bare custom-scheme fetch, median: ' + (mf * 1000).toFixed(1) + ' us');
      say('bridge call plugin:app|version, median: ' + (mb * 1000).toFixed(1) + ' us');
      say('  of which the page side (invoke answered by the bare handler), median: ' +
          (mp * 1000).toFixed(1) + ' us, ' + ((mp / mf - 1) * 100).toFixed(1) + ' % over bare');
      say('ratio bridge / bare: ' + (mb / mf).toFixed(3) +
          ' (bridge adds ' + ((mb / mf - 1) * 100).toFixed(1) + ' %; goal at most 15 %)');
    } catch (e) {
      say('failed: ' + String(e));
    }
    say('done');
    window.kzvHost.invoke('plugin:window|close', {label: 'main'});
  });
})();
)JS";

// Sits in front of the program's real host: it answers bare requests itself, times every POST
// bridge call the host serves (warm-up rounds and the final close included), and prints the page's
// benchmark messages.
class BenchHost final : public kzv::gtktest::ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;
  // The bare check comes first, so both the bare fetch and the page-side invoke, whose encoded
  // path also ends in "__bench_bare", never reach the real bridge or the timer.
  void serve_bridge(HttpRequest request, std::function<void(HttpResponse)> respond) override {
    // "/__bench_bare" for the bare fetch, "/plugin%3Aapp%7C__bench_bare" for the page side.
    if (kzv::gtkbench::answer_bare(request, respond)) return;
    // Calls other than POST, such as a preflight OPTIONS, pass through untimed so that they don't
    // enter the median.
    if (request.method != "POST") {
      ForwardingHost::serve_bridge(std::move(request), std::move(respond));
      return;
    }
    // How long the host itself holds a bridge call, from the request to its answer.
    auto start = std::chrono::steady_clock::now();
    // The wrapped respond stops the clock before handing the answer on, so the recorded time
    // covers the host's work up to its answer and not what respond then does.
    ForwardingHost::serve_bridge(std::move(request), [this, start, respond = std::move(respond)](
                                                         HttpResponse answer) {
      host_us_.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
      respond(std::move(answer));
    });
  }
  void native_message(const std::string& label, const std::string& url,
                      const std::string& text) override {
    // On "done", the median is the element at size/2 after sorting; with 4 samples that is index
    // 2, the upper of the two middle values.
    if (text == "kzv-bench:done" && !host_us_.empty()) {
      std::sort(host_us_.begin(), host_us_.end());
      std::printf("host time per bridge call (request to answer), median: %.1f us\n",
                  host_us_[host_us_.size() / 2]);
    }
    // Any "kzv-bench:" message is printed without its 10-character prefix and kept from the
    // wrapped host; every other message is forwarded.
    if (text.rfind("kzv-bench:", 0) == 0) {
      std::printf("%s\n", text.c_str() + 10);
      std::fflush(stdout);
      return;
    }
    ForwardingHost::native_message(label, url, text);
  }

 private:
  std::vector<double> host_us_;
};

// Wraps the GTK platform. Creating a window appends the benchmark script to the spec's page
// scripts and puts a BenchHost in front of the host it was given.
class BenchPlatform final : public kzv::gtktest::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  kzv::Result<void> create_window(const WindowSpec& spec, WebViewHost& host) override {
    WindowSpec bench = spec;
    bench.page_scripts.push_back(kBenchScript);
    // The platform owns the wrapping host, because the inner platform is handed only a reference
    // to it.
    host_ = std::make_unique<BenchHost>(host);
    return inner().create_window(bench, *host_);
  }

 private:
  std::unique_ptr<BenchHost> host_;
};

}  // namespace

// Prints a header line and then runs the program as usual through app::run, with the GTK platform
// wrapped; the page script closes the window when it is done, which lets the run end.
int main() {
  std::printf("kzv-bench-bridge: GTK web view, bridge call against a bare custom-scheme fetch\n");
  std::fflush(stdout);
  kzv::app::run([](const kzv::config::AppContext& ctx) -> std::unique_ptr<Platform> {
    return std::make_unique<BenchPlatform>(kzv::platform::gtk::make_gtk_platform(ctx));
  });
}
