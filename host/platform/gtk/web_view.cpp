// The web view of a window: its own web context with the profile folder of the WindowSpec, the
// two custom schemes (assets and bridge endpoint), the native message channel and the page
// scripts as user scripts.
#include <cstring>
#include <string>

#include "host/platform/gtk/automation.h"
#include "host/platform/gtk/internal.h"
#include "host/platform/gtk/scheme_io.h"
#include "host/platform/gtk/web_settings.h"

namespace kzv::platform::gtk {

namespace {

// Runs first in every page: exposes the script message handler under the name the bridge's
// page scripts use, before any of them runs.
constexpr const char* kNativeChannelScript = R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.kzvNative;
  if (!handler || window.kzvNative) return;
  var channel = Object.freeze({
    postMessage: function (text) { handler.postMessage(String(text)); }
  });
  Object.defineProperty(window, 'kzvNative', {
    value: channel, writable: false, configurable: false, enumerable: false
  });
})();
)JS";

WindowEntry* entry_of_request(GtkPlatform::Impl* impl, WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  return view ? impl->find(view) : nullptr;
}

void finish_plain(WebKitURISchemeRequest* request, int status, const std::string& text) {
  HttpResponse response;
  response.status = status;
  response.headers.push_back({"Content-Type", "text/plain"});
  response.body.assign(text.begin(), text.end());
  finish_request(request, response);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkPlatform::Impl*>(data);
  WindowEntry* entry = entry_of_request(impl, request);
  if (!entry) {
    finish_plain(request, 500, "failed to acquire webview reference");
    return;
  }
  HttpRequest http = read_request(request, entry->label);
  finish_request(request, entry->host->serve_asset(http));
}

void on_bridge_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkPlatform::Impl*>(data);
  WindowEntry* entry = entry_of_request(impl, request);
  HttpRequest http = read_request(request, entry ? entry->label : std::string());
  if (!entry) {
    finish_plain(request, 500, "failed to acquire webview reference");
    return;
  }
  // The answer may come much later (a task command); the request stays alive until then.
  auto pending = std::make_shared<PendingRequest>(request);
  entry->host->serve_bridge(std::move(http), [pending](HttpResponse response) {
    pending->finish(response);
  });
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  std::string text;
  if (jsc_value_is_string(value)) {
    gchar* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  } else {
    gchar* s = jsc_value_to_json(value, 0);
    text = s ? s : "";
    g_free(s);
  }
  const gchar* uri = webkit_web_view_get_uri(entry->view);
  entry->host->native_message(entry->label, uri ? uri : "", text);
}

void add_user_script(WebKitUserContentManager* ucm, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

}  // namespace

Result<WebKitWebView*> make_web_view(GtkPlatform::Impl& impl, WindowEntry& entry,
                                     const WindowSpec& spec) {
  WebKitWebsiteDataManager* data = nullptr;
  if (spec.data_directory.empty()) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    data = webkit_website_data_manager_new("base-data-directory", spec.data_directory.c_str(),
                                           "base-cache-directory", spec.data_directory.c_str(),
                                           nullptr);
  }
  if (!data) return err("cannot create the web view's data manager");
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (!context) return err("cannot create the web view's context");

  webkit_web_context_register_uri_scheme(context, kAssetScheme, on_asset_request, &impl,
                                         nullptr);
  webkit_web_context_register_uri_scheme(context, kBridgeScheme, on_bridge_request, &impl,
                                         nullptr);
  // Both schemes are the program's own: pages from the asset scheme count as secure contexts,
  // and the endpoint takes cross-origin POSTs with custom headers from them.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAssetScheme, kBridgeScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::kzvNative", G_CALLBACK(on_script_message),
                   &entry);
  if (!webkit_user_content_manager_register_script_message_handler(ucm, kNativeHandler)) {
    g_object_unref(ucm);
    g_object_unref(context);
    return err("cannot register the native message channel");
  }
  add_user_script(ucm, kNativeChannelScript);
  for (const std::string& source : spec.page_scripts) add_user_script(ucm, source);

  // Only one context may take the driver's session: the first window's.
  bool automated = impl.options.automation && impl.windows.size() <= 1;
  // Painted on the CPU without compositing layers; web_settings.h says why.
  WebKitSettings* settings = new_web_view_settings();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", ucm, "settings", settings,
                                            "is-controlled-by-automation", automated, nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);
  if (!view) {
    g_object_unref(context);
    return err("cannot create the web view");
  }
  if (automated) accept_automation(context, WEBKIT_WEB_VIEW(view));
  // The context (and with it the scheme handlers) lives exactly as long as its view.
  g_object_set_data_full(G_OBJECT(view), "kzv-web-context", context, g_object_unref);
  return WEBKIT_WEB_VIEW(view);
}

}  // namespace kzv::platform::gtk
