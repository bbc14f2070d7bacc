// Turning a custom-scheme request of the web view into an HttpRequest and an HttpResponse back
// into the scheme's answer.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "host/platform/platform.h"

namespace kzv::platform::gtk {

// Method, URI, headers in arrival order and the whole body.
HttpRequest read_request(WebKitURISchemeRequest* request, const std::string& webview_label);

// Answers the request with status, headers and body.
void finish_request(WebKitURISchemeRequest* request, const HttpResponse& response);

// A request held until its answer arrives; finished at most once.
class PendingRequest {
 public:
  explicit PendingRequest(WebKitURISchemeRequest* request);
  ~PendingRequest();
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  void finish(const HttpResponse& response);

 private:
  WebKitURISchemeRequest* request_;
  bool finished_ = false;
};

// The reason phrase of a status code, "OK" for 200.
const char* reason_phrase(int status);

}  // namespace kzv::platform::gtk
