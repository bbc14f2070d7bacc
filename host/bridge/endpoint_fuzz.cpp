// Feeds arbitrary bytes to the endpoint reader as a request: the first bytes choose the method
// and which bridge headers are present, the rest is split into header values and body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/bridge/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kzv;
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const uint8_t method = data[1];
  std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  auto take = [&]() {
    auto cut = rest.find('\n');
    std::string part = rest.substr(0, cut);
    rest = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    return part;
  };
  platform::HttpRequest r;
  static const char* kMethods[] = {"POST", "OPTIONS", "GET", "PUT"};
  r.method = kMethods[method % 4];
  r.uri = "kelvaro-ipc://localhost/" + take();
  static const char* kNames[] = {"Content-Type", "Kzv-Invoke-Key", "Origin", "Kzv-Callback",
                                 "Kzv-Error"};
  for (int i = 0; i < 5; ++i)
    if (flags & (1 << i)) r.headers.push_back({kNames[i], take()});
  r.body.assign(rest.begin(), rest.end());
  auto read = bridge::read_endpoint_request(r, (flags & 0x80) == 0);
  if (read.kind == bridge::EndpointRead::Call) {
    if (auto* value = std::get_if<json>(&read.call.payload)) {
      ordered_json copy = ordered_json::parse(value->dump());
      (void)bridge::call_response(true, copy);
    }
  } else if (read.kind == bridge::EndpointRead::Failed) {
    (void)bridge::failure_response(read.failure);
  }
  return 0;
}
