// Feeds arbitrary text to the fallback message reader and writes an answer script for what it
// reads, as the host would.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/bridge/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kzv;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = bridge::parse_fallback_message(text, "kelvaro://localhost/");
  if (!read) {
    (void)bridge::console_error_script(read.error());
    return 0;
  }
  if (auto* value = std::get_if<json>(&read->payload)) {
    ordered_json copy = ordered_json::parse(value->dump(-1, ' ', false, json::error_handler_t::replace));
    (void)bridge::fallback_answer_script(read->callback, copy);
  }
  return 0;
}
