/*
 * Turns the text a drag source offers into absolute local paths. dropped_paths splits it at each
 * '\n' and trims each line with trim. It keeps lines that begin with '/' as they stand, and
 * decodes lines with a file: scheme through GLib's g_filename_from_uri. A decoded path is kept
 * only when is_local_host accepts the URI's host. No state is kept between calls.
 */
#include "host/platform/gtk/drop_paths.h"

#include <glib.h>

namespace kzv::platform::gtk {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // A uri-list uses CRLF line ends, so splitting at '\n' leaves a '\r' on each line that must go
  // before the path is used; a trailing NUL from text selections goes too.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\0')) {
    s.remove_suffix(1);
  }
  return s;
}

bool has_file_scheme(std::string_view line) {
  if (line.size() < 5) return false;
  return g_ascii_strncasecmp(line.data(), "file:", 5) == 0;
}

// A file URI names a path on this machine only without a host, with "localhost" or with this
// machine's own name.
bool is_local_host(const gchar* host) {
  if (!host || !*host) return true;
  if (g_ascii_strcasecmp(host, "localhost") == 0) return true;
  return g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

}  // namespace

std::vector<std::string> dropped_paths(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // With no '\n' left, the rest is the last line and text becomes empty, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '/') {
      paths.emplace_back(line);
      continue;
    }
    if (!has_file_scheme(line)) continue;
    std::string uri(line);
    GError* error = nullptr;
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, &error);
    if (path && is_local_host(host)) paths.emplace_back(path);
    g_free(path);
    g_free(host);
    if (error) g_error_free(error);
  }
  return paths;
}

}  // namespace kzv::platform::gtk
