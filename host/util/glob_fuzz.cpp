// Fuzzes the pattern compiler and matcher: input = options byte, pattern, NUL, path. Matching
// must never crash or take more than tokens x characters, and an escaped literal must compile
// and match exactly itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/util/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const kzv::glob::Options options{(data[0] & 1) != 0, (data[0] & 2) != 0};
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto nul = rest.find('\0');
  const std::string_view pattern = rest.substr(0, nul);
  const std::string_view path = nul == std::string_view::npos ? rest : rest.substr(nul + 1);

  if (auto p = kzv::glob::Pattern::compile(pattern, options)) {
    (void)p->matches(path);
  } else if (p.error().rfind("invalid glob pattern: ", 0) != 0) {
    std::abort();
  }

  auto literal = kzv::glob::Pattern::compile(kzv::glob::escape(path), options);
  if (!literal || !literal->matches(path)) std::abort();
  return 0;
}
