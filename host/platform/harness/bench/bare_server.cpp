// A minimal cpp-httplib server for the harness benchmark: answers every request at once on its
// own thread, with the harness's server settings and nothing of the host behind it. Prints its
// port as one line and serves until its standard input closes.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include <httplib.h>

int main() {
  httplib::Server server;
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000);
  server.set_keep_alive_timeout(1);
  const std::string favicon(1853, '*');
  auto answer = [&](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Expose-Headers", "Kzv-Response");
    if (req.method == "OPTIONS") {
      res.set_header("Access-Control-Allow-Headers", "*");
      res.status = 200;
    } else if (req.method == "POST") {
      res.set_header("Kzv-Response", "ok");
      res.set_content("\"1.0.0\"", "application/json");
    } else {
      res.set_header("Cache-Control", "no-store");
      res.set_content(favicon, "image/png");
    }
  };
  const char* any = "[\\s\\S]*";
  server.Get(any, answer);
  server.Post(any, answer);
  server.Options(any, answer);
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::thread serving([&] { server.listen_after_bind(); });
  std::printf("%d\n", port);
  std::fflush(stdout);
  char buffer[64];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  server.stop();
  serving.join();
}
