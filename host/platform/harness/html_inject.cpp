/*
 * Splices scripts into an HTML document as inline script elements. script_insertion_point scans
 * for '<', skips comments, and picks the first script start tag or else a fallback.
 * escape_inline_script rewrites sequences in the script text that would end the element or open a
 * comment or a script. inject_scripts wraps each script in order and inserts them all at that
 * point.
 */
#include "host/platform/harness/html_inject.h"

#include <cctype>

namespace kzv::harness {
namespace {

bool starts_with_ci(std::string_view text, size_t at, std::string_view prefix) {
  // Returns false when fewer than prefix.size() characters remain, so the loop never reads past
  // the end.
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// A tag name ends at whitespace, "/", ">" or the end of the text.
bool tag_name_ends(std::string_view text, size_t at) {
  if (at >= text.size()) return true;
  char c = text[at];
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// "<script" matches "<script>" and "<SCRIPT src", but not "<scripts", because the name must end
// right after the prefix.
bool tag_at(std::string_view text, size_t at, std::string_view open) {
  return starts_with_ci(text, at, open) && tag_name_ends(text, at + open.size());
}

}  // namespace

size_t script_insertion_point(std::string_view html) {
  size_t head_end = std::string_view::npos, body = std::string_view::npos;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '<') continue;
    if (html.compare(i, 4, "<!--") == 0) {
      size_t close = html.find("-->", i + 4);
      // An unterminated comment ends the scan, so only a </head or <body seen before it can be
      // used.
      if (close == std::string_view::npos) break;
      // With i on the '>' of "-->", the loop's ++i resumes just after the comment.
      i = close + 2;
      continue;
    }
    if (tag_at(html, i, "<script")) return i;
    // Only the first </head and the first <body are kept, and they are used only if no script is
    // found.
    if (head_end == std::string_view::npos && tag_at(html, i, "</head")) head_end = i;
    if (body == std::string_view::npos && tag_at(html, i, "<body")) body = i;
  }
  if (head_end != std::string_view::npos) return head_end;
  if (body != std::string_view::npos) return body;
  return html.size();
}

std::string escape_inline_script(std::string_view script) {
  std::string out;
  out.reserve(script.size());
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '<') {
      if (starts_with_ci(script, i, "</script")) {
        // "<\/" reads as "</" inside a JS string, yet the tokenizer no longer sees an end tag.
        out += "<\\/";
        ++i;  // the "/" is written escaped
        continue;
      }
      if (starts_with_ci(script, i, "<script")) {
        static const char hex[] = "0123456789abcdef";
        // The 's' is written as a hex escape in its own case: 's' becomes \x73 and 'S' becomes
        // \x53.
        unsigned char s = static_cast<unsigned char>(script[i + 1]);  // "s" or "S"
        out += "<\\x";
        out += hex[s >> 4];
        out += hex[s & 15];
        ++i;
        continue;
      }
      if (script.compare(i, 4, "<!--") == 0) {
        out += "<\\x21";  // "!"
        ++i;
        continue;
      }
    }
    out += script[i];
  }
  return out;
}

std::string inject_scripts(std::string_view html, const std::vector<std::string>& scripts) {
  std::string tags;
  for (const auto& script : scripts) {
    tags += "<script>";
    tags += escape_inline_script(script);
    tags += "</script>";
  }
  size_t at = script_insertion_point(html);
  std::string out;
  out.reserve(html.size() + tags.size());
  // The text before the point, then all the tags in the order of scripts, then the rest of the
  // document.
  out.append(html.substr(0, at));
  out += tags;
  out.append(html.substr(at));
  return out;
}

}  // namespace kzv::harness
