// kzv-bench-people: the GTK program as an editor starts it (start-up, window, the start gate
// with its modal and progress bar, the person-directory rebuild), packed with the front end that
// is built against the local stand-in servers. The host side watches every bridge call of the
// rebuild; a page script times the content server's requests and the bare custom-scheme round
// trip that a bridge call cannot beat, twice: once the page has loaded, before the program's
// first bridge call is let through, and again once the rebuild is through. Prints one line of
// figures as JSON (`kzv-bench-people: {...}`) and closes the window;
// tests/bench/people-rebuild-gtk.mjs starts the stand-ins, runs this program and prints the split
// and the ratio.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "host/app/run.h"
#include "host/platform/gtk/bench/bare_answer.h"
#include "host/platform/gtk/make_platform.h"
#include "host/platform/gtk/testkit/forwarding_platform.h"

namespace {

using namespace kzv::platform;
using Clock = std::chrono::steady_clock;

const Clock::time_point kProcessStart = Clock::now();

double ms_since(Clock::time_point t0, Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t - t0).count();
}

// Runs before the page's own scripts. Times every request to the content server (until its body
// is read), leaves every other fetch alone, and after the rebuild measures the bare round trip.
constexpr const char* kBenchScript = R"JS((function () {
  var origin = __KZV_CONTENT_ORIGIN__;
  var fetch0 = window.fetch;
  var fetchMs = 0, requests = 0, firstStart = -1, lastEnd = 0;
  var say = function (text) { window.kzvNative.postMessage('kzv-bench:' + text); };
  var timed = function (promise, start) {
    return promise.then(function (value) {
      var end = performance.now();
      fetchMs += end - start;
      lastEnd = end;
      return value;
    });
  };
  // The page's view of each statement: from the transport's fetch to its answer's headers, and
  // from there to the next statement's fetch. The clock is coarse, so only means over many
  // calls tell anything.
  // Only the rebuild's statements count: the batches after it run statements of their own.
  var sqlCalls = 0, sqlRoundTripMs = 0, sqlBetweenMs = 0, sqlBodyMs = 0, lastAnswer = -1;
  var rebuilt = false;
  // KZV_BENCH_TOGGLE_STYLE: a style sheet switched on and off every 250 statements of the
  // rebuild, and the mean time from one statement's fetch to the next's without and with it.
  // Both halves run in the same minutes of the same run, so a drifting machine falls on both.
  var toggleCss = __KZV_TOGGLE_STYLE__, toggleEl = null, lastFetch = -1;
  // KZV_BENCH_BARE_DURING: 100 bare round trips before every 2000th statement of the rebuild,
  // with the modal, its animations and the page's state as the rebuild has them. They lengthen
  // the rebuild by their own time.
  var bareDuring = __KZV_BARE_DURING__, duringMs = 0, duringCalls = 0;
  var toggleSum = [0, 0], toggleCount = [0, 0];
  var toggleStep = function (now) {
    if (!toggleEl) {
      toggleEl = document.createElement('style');
      toggleEl.textContent = toggleCss;
      document.head.appendChild(toggleEl);
      toggleEl.disabled = true;
    }
    // The step across a switch belongs to neither half.
    if (lastFetch >= 0 && sqlCalls % 250 !== 0) {
      var half = toggleEl.disabled ? 0 : 1;
      toggleSum[half] += now - lastFetch;
      toggleCount[half]++;
    }
    if (sqlCalls % 250 === 0) toggleEl.disabled = !toggleEl.disabled;
    lastFetch = now;
  };
  var answered = function (response) {
    var headers = performance.now();
    lastAnswer = headers;
    // The answer's body as the transport reads it, and when it is there.
    var json0 = response.json.bind(response);
    response.json = function () {
      return json0().then(function (value) {
        sqlBodyMs += performance.now() - headers;
        return value;
      });
    };
    return response;
  };
  window.fetch = function (input, init) {
    var url = typeof input === 'string' ? input : String(input && input.url || input);
    if (url.endsWith('%7Cexecute') && !rebuilt && bareDuring && sqlCalls % 2000 === 1000) {
      bareDuring = false;
      var t0 = performance.now();
      return (async function () {
        for (var i = 0; i < 100; i++) await bareCall();
        duringMs += performance.now() - t0;
        duringCalls += 100;
        lastAnswer = -1;
        // The statement itself, counted as any other; the next 2000th finds the batch again.
        var statement = window.fetch(input, init);
        bareDuring = true;
        return statement;
      })();
    }
    if (url.endsWith('%7Cexecute') && !rebuilt) {
      var now = performance.now();
      if (toggleCss) toggleStep(now);
      if (lastAnswer >= 0) sqlBetweenMs += now - lastAnswer;
      lastAnswer = -1;
      sqlCalls++;
      return fetch0.call(window, input, init).then(function (response) {
        sqlRoundTripMs += performance.now() - now;
        return answered(response);
      });
    }
    if (url.lastIndexOf(origin, 0) !== 0) return fetch0.call(window, input, init);
    var start = performance.now();
    if (firstStart < 0) firstStart = start;
    requests++;
    return timed(fetch0.call(window, input, init), start).then(function (response) {
      // The body is read by the page's client right after: that reading counts too.
      var json0 = response.json.bind(response), text0 = response.text.bind(response);
      response.json = function () { return timed(json0(), performance.now()); };
      response.text = function () { return timed(text0(), performance.now()); };
      return response;
    });
  };
  // The bare round trips' own split, summed: fetch to the answer's headers, headers to body.
  var bareCalls = 0, bareHeadersMs = 0, bareBodyMs = 0;
  var bareFetch = function () {
    return fetch0.call(window, 'kelvaro-ipc://localhost/__bench_bare', {method: 'POST', body: '{}',
      headers: {'Content-Type': 'application/json', 'Kzv-Callback': '1', 'Kzv-Error': '2',
                'Kzv-Invoke-Key': 'bench'}});
  };
  // Untimed, for the batches in the middle of the rebuild, which are timed as a whole.
  var bareCall = function () {
    return bareFetch().then(function (r) { return r.json(); });
  };
  var bare = function () {
    var t0 = performance.now();
    return bareFetch().then(function (r) {
      var t1 = performance.now();
      bareHeadersMs += t1 - t0;
      return r.json().then(function (value) {
        bareBodyMs += performance.now() - t1;
        bareCalls++;
        return value;
      });
    });
  };
  // The mean in ms of 250 sequential calls of `call`: the page clock is coarse, a batch is not.
  var batchMean = async function (call) {
    var t0 = performance.now();
    for (var i = 0; i < 250; i++) await call();
    return (performance.now() - t0) / 250;
  };
  var bareBatches = async function (rounds) {
    var samples = [];
    for (var r = 0; r < rounds; r++) samples.push(await batchMean(bare));
    return samples;
  };
  // The page API's share: an insert's bridge call, its statement and values as the rebuild sends
  // them, answered at once by the bare handler, in batches taken in turn with bare ones.
  var insert = function (command, db, id) {
    return window.kzvHost.invoke(command, {db: db,
      query: 'INSERT INTO people (id, primaryName, names, namedRoles, ensembleRoles, crew) ' +
             'VALUES (?, ?, ?, ?, ?, ?)',
      values: [id, 'Anna Schmidt', 'Anna Schmidt;Anna Maria Schmidt', 3, 0, 1]});
  };
  var insertCall = function () {
    return insert('plugin:sql|__bench_bare',
                  'sqlite:/home/editor/.local/share/com.veltranedb.kelvaro.desktop/kelvaro.db', 12345);
  };
  // The same insert run for real, into a scratch database of its own, without the modal: what
  // the host and SQLite add to a bridge call away from the rebuild's page.
  var scratch = 'sqlite:kzv-bench-scratch.db', scratchId = 0;
  var realInsert = function () {
    return insert('plugin:sql|execute', scratch, ++scratchId);
  };
  var pairedBatches = async function (rounds) {
    var bareMs = [], invokeMs = [], realMs = [];
    await window.kzvHost.invoke('plugin:sql|load', {db: scratch});
    await window.kzvHost.invoke('plugin:sql|execute', {db: scratch, values: [],
      query: 'CREATE TABLE IF NOT EXISTS people (id INTEGER PRIMARY KEY, primaryName TEXT NOT NULL, ' +
             'names TEXT, namedRoles INTEGER DEFAULT 0, ensembleRoles INTEGER DEFAULT 0, crew INTEGER DEFAULT 0)'});
    await window.kzvHost.invoke('plugin:sql|execute', {db: scratch, values: [], query: 'DELETE FROM people'});
    for (var r = 0; r < rounds; r++) {
      bareMs.push(await batchMean(bare));
      invokeMs.push(await batchMean(insertCall));
      realMs.push(await batchMean(realInsert));
    }
    await window.kzvHost.invoke('plugin:sql|close', {});
    return {bareMs: bareMs, invokeMs: invokeMs, realMs: realMs};
  };
  // Before: once the page has loaded and painted. The host holds the program's bridge calls
  // until this is through, so nothing of the program runs in between.
  addEventListener('load', function () {
    requestAnimationFrame(function () {
      requestAnimationFrame(async function () {
        var samples = [];
        try {
          samples = await bareBatches(20);
        } catch (e) {
          say('failed: ' + String(e));
        }
        say('before:' + JSON.stringify(samples));
      });
    });
  });
  // After: called by the host once the rebuild has written its metadata row.
  window.kzvBenchRebuilt = async function () {
    rebuilt = true;
    var samples = [], paired = {};
    try {
      samples = await bareBatches(20);
      paired = await pairedBatches(10);
    } catch (e) {
      say('failed: ' + String(e));
    }
    say('page:' + JSON.stringify({fetchMs: fetchMs, requests: requests, sqlCalls: sqlCalls,
                                  pairedBareMs: paired.bareMs, pairedInvokeMs: paired.invokeMs,
                                  pairedRealMs: paired.realMs,
                                  bareCalls: bareCalls, bareHeadersMs: bareHeadersMs,
                                  bareBodyMs: bareBodyMs,
                                  sqlRoundTripMs: sqlRoundTripMs, sqlBetweenMs: sqlBetweenMs, sqlBodyMs: sqlBodyMs,
                                  toggleMs: toggleCss ? [toggleSum[0] / Math.max(1, toggleCount[0]),
                                                         toggleSum[1] / Math.max(1, toggleCount[1])] : null,
                                  bareDuringMs: duringCalls ? duringMs / duringCalls : null,
                                  fetchSpanMs: lastEnd - firstStart, bareMs: samples}));
  };
})();
)JS";

// Processor time of every thread of this process and of its children (the web view's processes),
// keyed by "process/thread", in ms; read from /proc at the rebuild's start and end, so that the
// report can say which thread spent how much of the rebuild.
std::map<std::string, double> thread_cpu_ms() {
  std::map<std::string, double> out;
  const long tick = sysconf(_SC_CLK_TCK);
  const std::string self = std::to_string(getpid());
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Fields after the name: state, ppid, ... utime (14th), stime (15th) of the whole line.
  auto fields = [](const std::string& stat, std::string& name) {
    const size_t open = stat.find('('), close = stat.rfind(')');
    std::vector<std::string> f;
    if (open == std::string::npos || close == std::string::npos) return f;
    name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    for (std::string x; rest >> x;) f.push_back(x);
    return f;
  };
  // This process and its children, with their names.
  std::vector<std::pair<std::string, std::string>> processes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    std::string name;
    auto f = fields(read("/proc/" + pid + "/stat"), name);
    if (pid == self || (f.size() > 1 && f[1] == self)) processes.emplace_back(pid, name);
  }
  for (const auto& [pid, process] : processes) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", ec)) {
      const std::string tid = task.path().filename();
      std::string thread;
      auto f = fields(read(task.path().string() + "/stat"), thread);
      if (f.size() < 13) continue;
      const double ms = 1000.0 * (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(tick);
      out[process + "/" + (tid == pid ? std::string("main") : thread)] += ms;
    }
  }
  return out;
}

struct CallTimes {
  double arrival_ms;      // since process start
  double held_ms;         // request to answer, in the host
  // In the half that a switch changes: answered by the benchmark, not run
  // (KZV_BENCH_TOGGLE_ANSWER), or run as the other statement (KZV_BENCH_TOGGLE_STATEMENT).
  bool toggled = false;
};

// Whether the switch `name` is set in the environment, to anything but "" or "0".
bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::string(v) != "0";
}

// The text of the switch `name`, "" when it is not set.
std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class BenchHost final : public kzv::gtktest::ForwardingHost {
 public:
  BenchHost(WebViewHost& inner, Platform& platform, std::string label)
      : ForwardingHost(inner), platform_(platform), label_(std::move(label)) {}

  void serve_bridge(HttpRequest request, std::function<void(HttpResponse)> respond) override {
    if (kzv::gtkbench::answer_bare(request, respond)) return;
    if (!released_) {
      held_.push_back({std::move(request), std::move(respond)});
      return;
    }
    if (request.method != "POST") {
      ForwardingHost::serve_bridge(std::move(request), std::move(respond));
      return;
    }
    auto start = Clock::now();
    const std::string body(request.body.begin(), request.body.end());
    Kind kind = Kind::Other;
    if (request.uri.ends_with("plugin%3Asql%7Cload")) {
      kind = Kind::Load;
    } else if (request.uri.ends_with("plugin%3Asql%7Cexecute")) {
      if (body.find("INSERT INTO people") != std::string::npos) kind = Kind::Person;
      else if (body.find("INSERT INTO metadata") != std::string::npos) kind = Kind::Metadata;
    }
    if (kind == Kind::Load && !rebuild_start_) {
      rebuild_start_ = start;
      cpu_at_start_ = thread_cpu_ms();
    }
    if (rebuild_start_ && !rebuilt_) ++calls_;
    const bool toggled = kind == Kind::Person && !rebuilt_ && (persons_.size() / 250) % 2 == 1;
    if (toggled && toggle_answer_) {
      HttpResponse answer =
          kzv::gtkbench::ok_answer("[1," + std::to_string(persons_.size() + 1) + "]");
      const auto end = Clock::now();
      respond(std::move(answer));
      persons_.push_back({ms_since(kProcessStart, start), ms_since(start, end), true});
      return;
    }
    if (toggled && !toggle_statement_.empty()) {
      nlohmann::json args = nlohmann::json::parse(body);
      args["query"] = toggle_statement_;
      const std::string other = args.dump();
      request.body.assign(other.begin(), other.end());
      // The rewrite is the benchmark's own work, not the host's.
      start = Clock::now();
    }
    ForwardingHost::serve_bridge(
        std::move(request),
        [this, start, kind, toggled, respond = std::move(respond)](HttpResponse answer) {
          const auto end = Clock::now();
          respond(std::move(answer));
          if (kind == Kind::Person && !rebuilt_) {
            persons_.push_back({ms_since(kProcessStart, start), ms_since(start, end), toggled});
          } else if (kind == Kind::Metadata && !rebuilt_) {
            rebuilt_ = end;
            cpu_at_end_ = thread_cpu_ms();
            platform_.eval_script(label_, "window.kzvBenchRebuilt && window.kzvBenchRebuilt();");
          }
        });
  }

  void native_message(const std::string& label, const std::string& url,
                      const std::string& text) override {
    constexpr std::string_view kBefore = "kzv-bench:before:";
    if (text.rfind(kBefore, 0) == 0) {
      bare_before_ = nlohmann::json::parse(text.substr(kBefore.size()));
      release();
      return;
    }
    constexpr std::string_view kPage = "kzv-bench:page:";
    if (text.rfind(kPage, 0) == 0) {
      report(nlohmann::json::parse(text.substr(kPage.size())));
      platform_.close(label_);
      return;
    }
    if (text.rfind("kzv-bench:", 0) == 0) {
      std::printf("%s\n", text.c_str() + 10);
      std::fflush(stdout);
      return;
    }
    ForwardingHost::native_message(label, url, text);
  }

 private:
  enum class Kind { Other, Load, Person, Metadata };

  // Lets the program's bridge calls through, those held so far first, in their order.
  void release() {
    if (released_) return;
    released_ = true;
    std::vector<Held> held = std::move(held_);
    for (Held& h : held) serve_bridge(std::move(h.request), std::move(h.respond));
  }

  void report(nlohmann::json page) {
    nlohmann::json out = std::move(page);
    out["bareBeforeMs"] = bare_before_;
    out["persons"] = persons_.size();
    out["bridgeCalls"] = calls_;
    if (rebuild_start_ && rebuilt_) {
      out["rebuildMs"] = ms_since(*rebuild_start_, *rebuilt_);
      out["processToRebuiltMs"] = ms_since(kProcessStart, *rebuilt_);
      out["processToRebuildStartMs"] = ms_since(kProcessStart, *rebuild_start_);
      nlohmann::json cpu = nlohmann::json::object();
      for (const auto& [name, ms] : cpu_at_end_) {
        const auto before = cpu_at_start_.find(name);
        const double spent = ms - (before == cpu_at_start_.end() ? 0.0 : before->second);
        if (spent > 0) cpu[name] = spent;
      }
      out["threadCpuMs"] = cpu;
    }
    std::vector<double> held;
    double held_sum = 0;
    for (const CallTimes& c : persons_) {
      held.push_back(c.held_ms);
      held_sum += c.held_ms;
    }
    std::sort(held.begin(), held.end());
    out["hostHeldMs"] = held_sum;
    out["hostHeldMedianUs"] = held.empty() ? 0.0 : held[held.size() / 2] * 1000;
    // Gaps between one person insert's answer and the next one's arrival: the page's side
    // and the transport, without the host.
    std::vector<double> gaps;
    for (size_t i = 1; i < persons_.size(); ++i) {
      gaps.push_back(persons_[i].arrival_ms - persons_[i - 1].arrival_ms - persons_[i - 1].held_ms);
    }
    std::sort(gaps.begin(), gaps.end());
    if (toggle_answer_ || !toggle_statement_.empty()) {
      // One insert's arrival to the next, by the way the first was answered; the steps across a
      // switch (and with them every page's fetch) belong to neither half.
      double cycle[2] = {0, 0}, held[2] = {0, 0};
      int count[2] = {0, 0};
      for (size_t i = 1; i < persons_.size(); ++i) {
        if (i % 250 == 0) continue;
        const int half = persons_[i - 1].toggled ? 1 : 0;
        cycle[half] += persons_[i].arrival_ms - persons_[i - 1].arrival_ms;
        held[half] += persons_[i - 1].held_ms;
        ++count[half];
      }
      nlohmann::json halves = nlohmann::json::object();
      for (int h = 0; h < 2; ++h) {
        const double n = std::max(1, count[h]);
        halves[h ? "toggled" : "real"] = {{"cycleUs", 1000 * cycle[h] / n},
                                          {"heldUs", 1000 * held[h] / n}};
      }
      if (!toggle_answer_) halves["statement"] = toggle_statement_;
      out["answerToggle"] = halves;
    }
    out["gapMedianUs"] = gaps.empty() ? 0.0 : gaps[gaps.size() / 2] * 1000;
    std::printf("kzv-bench-people: %s\n", out.dump().c_str());
    std::fflush(stdout);
  }

  struct Held {
    HttpRequest request;
    std::function<void(HttpResponse)> respond;
  };

  Platform& platform_;
  std::string label_;
  // KZV_BENCH_TOGGLE_ANSWER: every other run of 250 person inserts of the rebuild is answered at
  // once by this program, as the SQL service would answer it, without running it; the rest run
  // for real. Both halves fall in the same minutes, so what running an insert costs beyond the
  // host's hold shows against a drifting machine. The directory is left with half its persons.
  // KZV_BENCH_TOGGLE_STATEMENT=<statement>: the same halves, but the other half runs the given
  // statement in place of the insert, through the whole bridge and SQL service (say
  // "SELECT ?, ?, ?, ?, ?, ?"), so that what the bridge path costs shows apart from the write.
  const bool toggle_answer_ = env_flag("KZV_BENCH_TOGGLE_ANSWER");
  const std::string toggle_statement_ = env_text("KZV_BENCH_TOGGLE_STATEMENT");
  bool released_ = false;
  std::vector<Held> held_;
  nlohmann::json bare_before_ = nlohmann::json::array();
  std::optional<Clock::time_point> rebuild_start_, rebuilt_;
  std::vector<CallTimes> persons_;
  std::map<std::string, double> cpu_at_start_, cpu_at_end_;
  size_t calls_ = 0;
};

std::string content_origin() {
  const char* o = std::getenv("KZV_BENCH_CONTENT_ORIGIN");
  return o && *o ? o : "http://127.0.0.1:47801";
}

class BenchPlatform final : public kzv::gtktest::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  kzv::Result<void> create_window(const WindowSpec& spec, WebViewHost& host) override {
    WindowSpec bench = spec;
    std::string script = kBenchScript;
    const std::string marker = "__KZV_CONTENT_ORIGIN__";
    script.replace(script.find(marker), marker.size(), nlohmann::json(content_origin()).dump());
    const std::string toggle = "__KZV_TOGGLE_STYLE__";
    script.replace(script.find(toggle), toggle.size(),
                   nlohmann::json(env_text("KZV_BENCH_TOGGLE_STYLE")).dump());
    const std::string during = "__KZV_BARE_DURING__";
    script.replace(script.find(during), during.size(),
                   env_flag("KZV_BENCH_BARE_DURING") ? "true" : "false");
    bench.page_scripts.push_back(std::move(script));
    // KZV_BENCH_STYLE: a style sheet added to the page, to find out what a piece of its
    // rendering costs (say "* { transition: none !important }").
    if (const char* style = std::getenv("KZV_BENCH_STYLE"); style && *style) {
      bench.page_scripts.push_back(
          "document.addEventListener('DOMContentLoaded', function () {"
          " var s = document.createElement('style'); s.textContent = " +
          nlohmann::json(std::string(style)).dump() + "; document.head.appendChild(s); });");
    }
    host_ = std::make_unique<BenchHost>(host, *this, spec.label);
    return inner().create_window(bench, *host_);
  }

 private:
  std::unique_ptr<BenchHost> host_;
};

}  // namespace

int main() {
  kzv::app::run([](const kzv::config::AppContext& ctx) -> std::unique_ptr<Platform> {
    return std::make_unique<BenchPlatform>(kzv::platform::gtk::make_gtk_platform(ctx));
  });
}
