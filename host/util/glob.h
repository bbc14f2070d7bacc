// Path patterns with the usual wildcard rules, compared with a whole path character by character:
// `?` one character, `*` any run inside one component, `[...]` / `[!...]` one character of (or
// outside) a set, `**` as a whole component any number of components. None of them matches a
// path separator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/util/result.h"

namespace kzv::glob {

struct Options {
  // Compare ASCII letters without regard to case. Windows file names are case-insensitive; on
  // Linux folding would let a pattern for `a.tsv` reach a different file `A.TSV`, so it is off.
  bool fold_ascii_case = false;
  // Take "\" as a separator beside "/", a separator in the pattern then matching either. On
  // Linux "\" is an ordinary character of a file name, so it is off there.
  bool backslash_is_separator = false;
};

// The options for matching file paths of the system the program runs on.
inline Options platform_path_options() { return Options{}; }

class Pattern {
 public:
  // Fails with "invalid glob pattern: " and the reason.
  static Result<Pattern> compile(std::string_view text, Options options = {});

  bool matches(std::string_view path) const;

  const std::string& text() const { return text_; }
  const Options& options() const { return options_; }

 private:
  enum class Kind : uint8_t { Char, Sep, One, Star, Set, RecursiveDir, RecursiveTail };
  struct Token {
    Kind kind;
    bool negated = false;
    char32_t ch = 0;
    uint32_t set_begin = 0, set_end = 0;  // into ranges_
  };

  bool is_sep(char32_t c) const;
  bool char_equal(char32_t pattern_char, char32_t path_char) const;
  bool in_set(const Token& token, char32_t c) const;

  std::string text_;
  Options options_;
  std::vector<Token> tokens_;
  std::vector<std::pair<char32_t, char32_t>> ranges_;
};

// Escapes every wildcard character of a literal path ("[" "]" "*" "?" each put in a one-character
// set), so that the pattern matches exactly that path.
std::string escape(std::string_view literal);

// The characters of a UTF-8 text; a byte that starts no well-formed sequence becomes a value of
// its own above U+10FFFF, so raw file names compare exactly too.
std::vector<char32_t> decode_chars(std::string_view text);

}  // namespace kzv::glob
