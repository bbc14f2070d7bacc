/*
 * Finds a header by name, scanning in arrival order and comparing names while folding only ASCII
 * letters.
 */
#include "host/core/call.h"

namespace kzv {

namespace {

// Only 'A'–'Z' are folded; bytes outside ASCII must match exactly.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

const std::string* find_header(const Headers& headers, std::string_view name) {
  // Returns the first match, so a later header with the same name is never seen.
  for (const auto& h : headers)
    if (iequal(h.name, name)) return &h.value;
  return nullptr;
}

}  // namespace kzv
