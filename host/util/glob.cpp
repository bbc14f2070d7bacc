/*
 * Compiles a glob text into a flat list of tokens plus one shared table of character ranges, then
 * matches a path by tracking every reachable position at once. The pattern and the path both go
 * through decode_chars, so they compare as the same characters, with raw bytes kept apart. compile
 * checks where `**` stands and that each bracket is closed, and reports errors by character index.
 * matches takes one pass over the path per token, so its cost stays at tokens × characters. escape
 * builds a text that compile turns back into literal tokens only.
 */
#include "host/util/glob.h"

namespace kzv::glob {

namespace {

// A byte that starts no valid sequence maps to this base plus the byte, above every Unicode value,
// so it never equals a decoded character; a lone 0xFF becomes 0x1100FF.
constexpr char32_t kRawByteBase = 0x110000;

// Only A–Z and a–z change; everything else, raw-byte values included, passes through.
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
char32_t ascii_upper(char32_t c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// `position` counts decoded characters, not bytes.
Error invalid(std::string_view reason, size_t position) {
  return err("invalid glob pattern: " + std::string(reason) + " at character " +
             std::to_string(position));
}

}  // namespace

std::vector<char32_t> decode_chars(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // `need` stays 0 for continuation bytes, for C0 and C1 (overlong two-byte forms) and for
    // F5–FF, so each of those becomes a raw byte.
    size_t need = 0;
    char32_t cp = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2, cp = b0 & 0x0F;
      // E0 needs A0 or more, which excludes overlong forms, and ED stops at 9F, which excludes
      // surrogates. F0 from 90 and F4 up to 8F do the same for the four-byte forms and cap at
      // U+10FFFF.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3, cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    bool ok = need > 0;
    for (size_t k = 1; ok && k <= need; ++k) {
      // A sequence cut short by the end of the text is invalid; a lone C3 at the end becomes
      // 0x1100C3.
      if (i + k >= s.size()) {
        ok = false;
        break;
      }
      const auto b = static_cast<uint8_t>(s[i + k]);
      // Only the first continuation byte has the narrowed bounds; the later ones take 80–BF.
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
        ok = false;
        break;
      }
      // For example, C3 followed by 80 gives (0x03 << 6) | 0x00 = 0xC0.
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok) {
      // Only the lead byte is consumed, so the bytes after it are examined afresh, each possibly
      // becoming raw in turn.
      out.push_back(kRawByteBase + b0);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += need + 1;
  }
  return out;
}

bool Pattern::is_sep(char32_t c) const {
  return c == '/' || (options_.backslash_is_separator && c == '\\');
}

bool Pattern::char_equal(char32_t p, char32_t c) const {
  if (p == c) return true;
  return options_.fold_ascii_case && ascii_lower(p) == ascii_lower(c);
}

// Checks this token's slice [set_begin, set_end) of ranges_; a reversed range such as z–a holds
// nothing.
bool Pattern::in_set(const Token& token, char32_t c) const {
  auto hit = [&](char32_t x) {
    for (uint32_t r = token.set_begin; r < token.set_end; ++r)
      if (x >= ranges_[r].first && x <= ranges_[r].second) return true;
    return false;
  };
  bool found = hit(c);
  // With folding, an ASCII character is tried in both cases, so "B" hits a–c. Negation is applied
  // afterwards, so with folding on, [!a-c] rejects "B".
  if (!found && options_.fold_ascii_case && c < 0x80)
    found = hit(ascii_lower(c)) || hit(ascii_upper(c));
  return found != token.negated;
}

Result<Pattern> Pattern::compile(std::string_view text, Options options) {
  Pattern p;
  p.text_ = std::string(text);
  p.options_ = options;
  const auto cps = decode_chars(text);
  const size_t n = cps.size();
  size_t i = 0;
  while (i < n) {
    const char32_t c = cps[i];
    if (c == '*') {
      size_t run = 0;
      while (i + run < n && cps[i + run] == '*') ++run;
      // Three or more stars fail, reported at the first one.
      if (run >= 3) return invalid("more than two `*` in a row", i);
      if (run == 2) {
        // The neighbours are tested with is_sep, so a backslash bounds `**` only when
        // backslash_is_separator is set.
        const bool starts_component = i == 0 || p.is_sep(cps[i - 1]);
        const bool ends_component = i + 2 == n || p.is_sep(cps[i + 2]);
        if (!starts_component || !ends_component)
          return invalid("`**` must stand as a whole path component", i);
        // A trailing `**` becomes RecursiveTail; an inner one becomes RecursiveDir and also
        // consumes the separator after it.
        if (i + 2 == n) {
          p.tokens_.push_back({Kind::RecursiveTail});
          i += 2;
        } else {
          // The separator after `**` belongs to it, so that `a/**/b` also matches `a/b`.
          p.tokens_.push_back({Kind::RecursiveDir});
          i += 3;
        }
      } else {
        p.tokens_.push_back({Kind::Star});
        ++i;
      }
    } else if (c == '?') {
      p.tokens_.push_back({Kind::One});
      ++i;
    } else if (c == '[') {
      const size_t open = i;
      size_t j = i + 1;
      Token t{Kind::Set};
      if (j < n && cps[j] == '!') {
        t.negated = true;
        ++j;
      }
      t.set_begin = static_cast<uint32_t>(p.ranges_.size());
      // A closed set always has at least one member, because a `]` at `first` is taken as a
      // member; `[]` and `[!]` therefore run out without closing.
      const size_t first = j;
      bool closed = false;
      while (j < n) {
        // A "]" right after the opening bracket (or "[!") is a member, not the end.
        if (cps[j] == ']' && j > first) {
          closed = true;
          break;
        }
        // A dash forms a range only if a non-`]` follows it, so `[a-]` holds "a" and "-", and an
        // unfinished `[a-` at the end stays unclosed.
        if (j + 2 < n && cps[j + 1] == '-' && cps[j + 2] != ']') {
          p.ranges_.push_back({cps[j], cps[j + 2]});
          j += 3;
        } else {
          p.ranges_.push_back({cps[j], cps[j]});
          ++j;
        }
      }
      if (!closed) return invalid("`[` without a closing `]`", open);
      t.set_end = static_cast<uint32_t>(p.ranges_.size());
      p.tokens_.push_back(t);
      // Skips the closing `]`.
      i = j + 1;
    } else if (p.is_sep(c)) {
      p.tokens_.push_back({Kind::Sep});
      ++i;
    } else {
      // Any other character, a raw byte included, is matched literally.
      Token t{Kind::Char};
      t.ch = c;
      p.tokens_.push_back(t);
      ++i;
    }
  }
  return p;
}

bool Pattern::matches(std::string_view path_text) const {
  const auto path = decode_chars(path_text);
  const size_t n = path.size();
  // reach[j]: the tokens so far can match exactly path[0, j). One pass per token keeps the cost
  // at tokens x characters whatever the pattern, so no input can make matching blow up.
  std::vector<uint8_t> reach(n + 1, 0), next(n + 1, 0);
  // With no tokens, reach[0] stays the only position set, so an empty pattern matches only an
  // empty path.
  reach[0] = 1;
  for (const Token& t : tokens_) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    switch (t.kind) {
      case Kind::Char:
        // The consuming tokens never set next[0], and a token fails at the last position because
        // nothing is left to consume.
        for (size_t j = 0; j < n; ++j)
          if (reach[j] && char_equal(t.ch, path[j])) next[j + 1] = 1;
        break;
      case Kind::Sep:
        for (size_t j = 0; j < n; ++j)
          if (reach[j] && is_sep(path[j])) next[j + 1] = 1;
        break;
      case Kind::One:
        for (size_t j = 0; j < n; ++j)
          if (reach[j] && !is_sep(path[j])) next[j + 1] = 1;
        break;
      case Kind::Set:
        for (size_t j = 0; j < n; ++j)
          if (reach[j] && !is_sep(path[j]) && in_set(t, path[j])) next[j + 1] = 1;
        break;
      // From the first reachable position on, every position up to and including the next
      // separator is reachable; for "a/b" reached at 0, positions 0 and 1 are set and 2 and 3 are
      // not.
      case Kind::Star: {
        bool run = false;  // some start k <= j with no separator in path[k, j)
        for (size_t j = 0; j <= n; ++j) {
          if (reach[j]) run = true;
          if (run) next[j] = 1;
          if (j < n && is_sep(path[j])) run = false;
        }
        break;
      }
      case Kind::RecursiveDir: {
        // Nothing, or any run of whole components each with its separator.
        for (size_t j = 0; j <= n; ++j) {
          if (reach[j]) {
            any = true;
            next[j] = 1;
          }
          if (any && j < n && is_sep(path[j])) next[j + 1] = 1;
        }
        break;
      }
      case Kind::RecursiveTail:
        for (size_t j = 0; j <= n; ++j) {
          if (reach[j]) any = true;
          if (any) next[j] = 1;
        }
        break;
    }
    reach.swap(next);
    bool alive = false;
    for (auto r : reach) alive |= r != 0;
    // Once no position is reachable, no later token can revive one, so the match stops early.
    if (!alive) return false;
  }
  // The whole path must be consumed.
  return reach[n] != 0;
}

std::string escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size());
  for (char c : literal) {
    // The four wildcard characters are all ASCII, so bytes of multibyte characters pass through
    // unchanged. For example, "]" becomes "[]]", where the `]` right after `[` is a member, and
    // "**" becomes "[*][*]".
    if (c == '[' || c == ']' || c == '*' || c == '?') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kzv::glob
