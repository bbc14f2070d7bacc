/*
 * Decides whether WebKit's WebDriver launched the program and, if so, lets its session drive the
 * single web view. started_by_webdriver checks the inspector address and the arguments;
 * accept_automation allows automation on the context and, when a session starts, names the
 * application and answers each browsing-context request with that view.
 */
#include "host/platform/gtk/automation.h"

#include <cstring>
#include <string>

namespace kzv::platform::gtk {

namespace {

// The driver's session asks for a browsing context; the program has exactly one, its window.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "kzv");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

bool loopback(const std::string& address) {
  return address.rfind("127.0.0.1:", 0) == 0 || address.rfind("[::1]:", 0) == 0 ||
         address.rfind("localhost:", 0) == 0;
}

}  // namespace

bool started_by_webdriver(int argc, const char* const* argv, const char* inspector_address) {
  if (!inspector_address || !loopback(inspector_address)) return false;
  // Starting at 1 skips the program's own name; the exact compare rejects "--automation=1".
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::strcmp(argv[i], "--automation") == 0) return true;
  }
  return false;
}

void accept_automation(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace kzv::platform::gtk
