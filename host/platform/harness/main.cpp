// kzv-harness: the program's host core behind a loopback HTTP server, for end-to-end tests.
//   kzv-harness --port N     (0 picks a free port)
// Prints one JSON line once it serves, then runs until SIGTERM or until its standard input
// closes, and exits with 0.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/app/run.h"
#include "host/platform/harness/harness_platform.h"
#include "host/platform/linux/folders.h"
#include "host/platform/linux/secret_store.h"

namespace {

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr, "kzv-harness: %s\nusage: kzv-harness --port N\n", problem);
  std::exit(2);
}

int read_port(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    if (a == "--port") {
      if (i + 1 >= argc) usage("--port needs a number");
      value = argv[++i];
    } else if (a.rfind("--port=", 0) == 0) {
      value = a.substr(7);
    } else {
      usage(("unknown argument " + a).c_str());
    }
    char* end = nullptr;
    long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < 0 || n > 65535) usage("the port is 0 to 65535");
    port = static_cast<int>(n);
  }
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  int port = read_port(argc, argv);
  // SIGTERM is taken by the platform's own thread (sigwait); blocked here, before any thread
  // starts, every later thread inherits the mask and none of them is killed by it.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  signal(SIGPIPE, SIG_IGN);

  kzv::app::run([port](const kzv::config::AppContext& ctx) {
    kzv::harness::HarnessOptions options;
    options.port = port;
    options.stop_on_sigterm = true;
    options.stop_on_stdin_close = true;
    options.base_folder = [id = ctx.config.identifier](int number) {
      return kzv::platform::linux_base_folder(number, id);
    };
    options.credentials = std::make_unique<kzv::platform::SecretStore>(ctx.config.identifier);
    return std::make_unique<kzv::harness::HarnessPlatform>(std::move(options));
  });
}
