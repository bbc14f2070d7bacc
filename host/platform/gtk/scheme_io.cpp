/*
 * Converts a web view's custom-scheme request into an HttpRequest, and an HttpResponse back into
 * that scheme's answer. read_request copies the method, URI, headers in arrival order and the
 * whole body. finish_request answers from an in-memory stream with the status, its reason phrase
 * and the headers. PendingRequest keeps its own reference on a request so it can be answered
 * later, and answers it at most once.
 */
#include "host/platform/gtk/scheme_io.h"

#include <libsoup/soup.h>

#include <strings.h>

namespace kzv::platform::gtk {

namespace {

void collect_header(const char* name, const char* value, gpointer data) {
  static_cast<Headers*>(data)->push_back({name, value});
}

// Reads 16 KiB at a time until a read returns zero or less; a read error is dropped and ends the
// body with the bytes already read. For example, 40000 bytes arrive as 16384, 16384 and 7232, then
// 0. A null stream gives an empty body.
Bytes read_all(GInputStream* stream) {
  Bytes body;
  if (!stream) return body;
  guint8 buffer[16384];
  for (;;) {
    GError* error = nullptr;
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
    if (n <= 0) {
      if (error) g_error_free(error);
      break;
    }
    body.insert(body.end(), buffer, buffer + n);
  }
  return body;
}

}  // namespace

HttpRequest read_request(WebKitURISchemeRequest* request, const std::string& webview_label) {
  HttpRequest http;
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  // A missing method counts as GET and a missing URI as empty.
  http.method = method ? method : "GET";
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  http.uri = uri ? uri : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(headers, collect_header, &http.headers);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    http.body = read_all(body);
    g_object_unref(body);
  }
  http.webview_label = webview_label;
  return http;
}

void finish_request(WebKitURISchemeRequest* request, const HttpResponse& response) {
  // g_bytes_new copies the body, so `response` need not outlive this call.
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status),
                                        reason_phrase(response.status));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const Header& h : response.headers) {
    // Content-Type, matched regardless of case, also sets the response's content type and is still
    // appended with the other headers.
    if (strcasecmp(h.name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer, h.value.c_str());
    }
    soup_message_headers_append(headers, h.name.c_str(), h.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

// The reference taken here is released by the destructor, whether or not finish ran.
PendingRequest::PendingRequest(WebKitURISchemeRequest* request)
    : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

PendingRequest::~PendingRequest() { g_object_unref(request_); }

void PendingRequest::finish(const HttpResponse& response) {
  // Any later call after the first answer does nothing.
  if (finished_) return;
  finished_ = true;
  finish_request(request_, response);
}

const char* reason_phrase(int status) {
  const char* phrase = soup_status_get_phrase(static_cast<guint>(status));
  return phrase && *phrase ? phrase : "Unknown";
}

}  // namespace kzv::platform::gtk
