// kzv-bench-start [--runs N] [--shot-dir DIR] [--verbose] [--kzv P] [--empty P]: cold start of the program against an
// empty WebKitGTK window, measured in the same run. Starts the program's probe
// (kzv-bench-start-kzv) and the empty web view (kzv-bench-start-empty) one after the other,
// alternating which goes first in each round, N times each after one start of each that is
// reported apart (its profile folder is new). Each child prints its marks (start-up steps, the
// window mapped, the page's first request, the frame that shows the title bar or the blank
// body); every time is taken from the moment the launcher started the child. Prints the
// medians of every mark, the ratio of the first paints, and the program's load chain up to its
// first paint in the median run.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/platform/gtk/bench/start_marks.h"

extern char** environ;

namespace {

using kzv::startbench::mono_ms;

struct Run {
  std::map<std::string, double> marks;  // name -> ms since the launcher started the child
  std::vector<std::string> chain;       // asset and bridge lines, times made relative
  std::string page;                     // the page's own timings (JSON)
  int exit_code = -1;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// "a:b:rest" -> the numbers a and b and the rest.
bool split_times(const std::string& s, double& a, double& b, std::string& rest) {
  size_t c1 = s.find(':');
  size_t c2 = c1 == std::string::npos ? c1 : s.find(':', c1 + 1);
  if (c2 == std::string::npos) return false;
  a = std::atof(s.substr(0, c1).c_str());
  b = std::atof(s.substr(c1 + 1, c2 - c1 - 1).c_str());
  rest = s.substr(c2 + 1);
  return true;
}

void parse_line(const std::string& line, double t0, Run& run) {
  auto rel = [&](double t) { return t - t0; };
  char buf[256];
  if (line.rfind("kzv-start:", 0) == 0) {
    std::string rest = line.substr(10);
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return;
    run.marks.emplace(rest.substr(0, colon), rel(std::atof(rest.substr(colon + 1).c_str())));
  } else if (line.rfind("kzv-start-page:", 0) == 0) {
    run.page = line.substr(15);
  } else if (line.rfind("kzv-start-asset:", 0) == 0 || line.rfind("kzv-start-call:", 0) == 0) {
    bool asset = line[10] == 'a';
    double a, b;
    std::string rest;
    if (!split_times(line.substr(asset ? 16 : 15), a, b, rest)) return;
    std::snprintf(buf, sizeof buf, "%8.1f %8.1f  %6.2f ms  %s ", rel(a), rel(b), b - a,
                  asset ? "asset " : "bridge");
    run.chain.push_back(buf + rest);
  }
}

std::optional<Run> start_once(const std::string& program, const std::vector<std::string>& args,
                              bool verbose) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so that what the child leaves behind (web processes) can be ended.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  double t0 = mono_ms();
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(rc));
    return std::nullopt;
  }
  Run run;
  std::string pending;
  char buf[8192];
  double deadline = t0 + 30000;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    int left = int(deadline - mono_ms());
    if (left <= 0 || poll(&p, 1, left) <= 0) {
      std::fprintf(stderr, "%s: no end after 30 s, stopped\n", program.c_str());
      kill(-pid, SIGKILL);
      break;
    }
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, size_t(n));
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (verbose) std::fprintf(stderr, "  | %s\n", line.c_str());
      parse_line(line, t0, run);
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Web and network processes end when their parent is gone; whatever lingers in the group is
  // ended before the next start, so starts never overlap.
  usleep(200 * 1000);
  kill(-pid, SIGKILL);
  usleep(300 * 1000);
  return run;
}

struct Side {
  const char* name;
  std::string program;
  std::vector<std::string> order;  // marks in the order they are printed
  std::vector<Run> runs;
  std::optional<Run> first;
};

std::vector<double> series(const Side& side, const std::string& mark) {
  std::vector<double> v;
  for (const Run& r : side.runs) {
    auto it = r.marks.find(mark);
    if (it != r.marks.end()) v.push_back(it->second);
  }
  return v;
}

void print_side(const Side& side) {
  std::printf("\n%s (%zu starts; ms from process start, median [min, max])\n", side.name,
              side.runs.size());
  for (const std::string& m : side.order) {
    auto v = series(side, m);
    if (v.empty()) continue;
    std::printf("  %-16s %8.1f   [%7.1f, %7.1f]\n", m.c_str(), median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
  }
  if (side.first) {
    auto it = side.first->marks.find("paint");
    if (it != side.first->marks.end())
      std::printf("  first start with a new profile folder: paint at %.1f ms\n", it->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  bool verbose = false;
  std::string shot_dir;
  std::string kzv = KZV_BENCH_START_KZV, empty = KZV_BENCH_START_EMPTY;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--shot-dir") == 0 && i + 1 < argc) shot_dir = argv[++i];
    else if (std::strcmp(argv[i], "--verbose") == 0) verbose = true;
    else if (std::strcmp(argv[i], "--kzv") == 0 && i + 1 < argc) kzv = argv[++i];
    else if (std::strcmp(argv[i], "--empty") == 0 && i + 1 < argc) empty = argv[++i];
    else {
      std::fprintf(stderr, "usage: kzv-bench-start [--runs N] [--shot-dir DIR] [--verbose] [--kzv PROGRAM] "
                   "[--empty PROGRAM]\n");
      return 2;
    }
  }
  if (runs < 1) runs = 1;
  std::printf("kzv-bench-start: process start to first paint, the program's title bar against an "
              "empty WebKitGTK window with a blank custom-scheme page (%d starts each, "
              "alternating)\n",
              runs);
  std::fflush(stdout);

  Side sides[2] = {
      {"empty web view", empty,
       {"main", "gtk-ready", "window-created", "load-started", "first-request", "load-committed",
        "mapped", "first-draw", "page-response", "page-dcl", "page-found", "page-frame", "marker",
        "paint"},
       {},
       std::nullopt},
      {"kzv (title bar)", kzv,
       {"main", "context-built", "platform-made", "create-window", "window-created",
        "load-started", "first-request", "load-committed", "mapped", "first-draw",
        "page-response", "page-dcl", "load-finished", "page-found", "page-frame", "marker",
        "paint"},
       {},
       std::nullopt},
  };
  for (int round = -1; round < runs; ++round) {
    for (int k = 0; k < 2; ++k) {
      // Each round flips which side starts first, so a drift of the machine hits both alike.
      Side& side = sides[(round & 1) ? 1 - k : k];
      std::vector<std::string> args;
      if (!shot_dir.empty() && round == runs - 1)
        args = {"--shot", shot_dir + "/" + (&side == &sides[0] ? "empty" : "kzv") + "-paint.png"};
      auto run = start_once(side.program, args, verbose);
      if (!run || !run->marks.count("paint")) {
        std::fprintf(stderr, "%s: start %d gave no first paint (exit code %d)\n", side.name,
                     round + 1, run ? run->exit_code : -1);
        continue;
      }
      if (round < 0) side.first = std::move(*run);
      else side.runs.push_back(std::move(*run));
    }
  }
  for (const Side& side : sides) print_side(side);

  double empty_paint = median(series(sides[0], "paint"));
  double kzv_paint = median(series(sides[1], "paint"));
  if (empty_paint > 0 && kzv_paint > 0) {
    std::printf("\nfirst paint, median: kzv %.1f ms, empty web view %.1f ms\n", kzv_paint,
                empty_paint);
    std::printf("ratio kzv / empty: %.3f (goal at most 1.2)\n", kzv_paint / empty_paint);
  }

  // The program's load chain in the run whose paint is the median.
  const Side& program = sides[1];
  if (!program.runs.empty()) {
    std::vector<std::pair<double, size_t>> by_paint;
    for (size_t i = 0; i < program.runs.size(); ++i)
      by_paint.push_back({program.runs[i].marks.at("paint"), i});
    std::sort(by_paint.begin(), by_paint.end());
    const Run& mid = program.runs[by_paint[by_paint.size() / 2].second];
    std::printf("\nkzv load chain up to its first paint (median run; start, end from process "
                "start):\n");
    for (const std::string& line : mid.chain) std::printf("  %s\n", line.c_str());
    if (!mid.page.empty()) std::printf("  page timings (page clock, ms): %s\n", mid.page.c_str());
  }
  return 0;
}
