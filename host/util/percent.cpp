/*
 * Percent decoding and encoding of URL text, plus UTF-8 checking built on a single validator.
 * utf8_sequence measures the sequence at one byte offset. is_utf8 stops at the first ill-formed
 * sequence, and utf8_lossy replaces each ill-formed subpart with the three-byte encoding of
 * U+FFFD. Decoding works on raw bytes, so its output may need is_utf8 before it is used as text.
 */
#include "host/util/percent.h"

#include <cstdint>

namespace kzv {

namespace {

// Returns the digit value of a hex character in either case, or -1, which tells the decoder to
// leave the "%" as it is.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is ill-formed; `bad` receives
// the length of the maximal ill-formed subpart to replace.
size_t utf8_sequence(std::string_view s, size_t i, size_t& bad) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  bad = 1;
  if (b0 < 0x80) return 1;
  size_t need;
  // lo and hi bound only the second byte. E0 excludes overlong three-byte forms, ED excludes
  // surrogates, F0 excludes overlong four-byte forms and F4 excludes anything above U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<uint8_t>(s[i + k]);
    const uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    // bad grows with each accepted continuation byte. For "E2 82" at the end of input, bad is 2
    // when the missing third byte returns 0, so one U+FFFD covers both bytes.
    bad = k + 1;
  }
  return need + 1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digit positions must lie inside the text, so a trailing "%4" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int h = hex_value(text[i + 1]), l = hex_value(text[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string percent_encode_component(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' ||
                      c == '\'' || c == '(' || c == ')';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high nibble comes first; '|' (0x7C) becomes "%7C".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool is_utf8(std::string_view bytes) {
  size_t bad;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = utf8_sequence(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t bad;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = utf8_sequence(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skipping exactly `bad` bytes yields one replacement per maximal subpart; "C0 AF" gives
      // two, because C0 is rejected alone and AF then fails as a lead byte.
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace kzv
