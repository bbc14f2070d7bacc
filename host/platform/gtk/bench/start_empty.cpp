// kzv-bench-start-empty [--shot <png>]: the floor of the start-up benchmark. The least a GTK
// program with a WebKitGTK view does before its first frame: the program's window settings
// (800 x 600, no decorations, shown and presented), a web context with a persistent profile
// folder, a custom scheme registered as secure and CORS-enabled, a user script and the native
// message handler, the web view settings of the program, and a blank page served from that
// scheme. Prints the same marks as the program's probe and closes itself after the first frame
// that shows the page's body.
#include <cstring>
#include <string>

#include "host/platform/gtk/bench/start_marks.h"
#include "host/platform/gtk/web_settings.h"

namespace {

using namespace kzv::startbench;

constexpr const char* kScheme = "kzv-blank";
constexpr const char* kBlankPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>blank</title></head>"
    "<body></body></html>";

struct State {
  GtkWidget* window = nullptr;
  PaintWatch* watch = nullptr;
  const char* shot = nullptr;
};

void on_blank_request(WebKitURISchemeRequest* request, gpointer) {
  mark("first-request");
  GInputStream* stream =
      g_memory_input_stream_new_from_data(kBlankPage, std::strlen(kBlankPage), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(std::strlen(kBlankPage)));
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* state = static_cast<State*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_to_string(value);
  std::string s = text ? text : "";
  g_free(text);
  if (s.rfind(kMarkerPrefix, 0) == 0) state->watch->marker(s.substr(std::strlen(kMarkerPrefix)));
}

}  // namespace

int main(int argc, char** argv) {
  mark("main");
  State state;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc) state.shot = argv[++i];
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  mark("gtk-ready");

  std::string data = std::string(g_get_user_data_dir()) + "/kzv-bench-start-empty";
  g_mkdir_with_parents(data.c_str(), 0700);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", data.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context, kScheme, on_blank_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::kzvNative", G_CALLBACK(on_message), &state);
  webkit_user_content_manager_register_script_message_handler(ucm, "kzvNative");
  std::string script = marker_script("body");
  WebKitUserScript* user = webkit_user_script_new(script.c_str(),
                                                  WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                  nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, user);
  webkit_user_script_unref(user);

  // The program's own web view settings: the floor differs from the program only in its page.
  WebKitSettings* settings = kzv::platform::gtk::new_web_view_settings();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", ucm, "settings", settings,
                                            nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state.window = window;
  gtk_window_set_title(GTK_WINDOW(window), "blank");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  PaintWatch watch(window, WEBKIT_WEB_VIEW(view), [&state] {
    if (state.shot) save_window(state.window, state.shot);
    mark("done");
    gtk_widget_destroy(state.window);
  });
  state.watch = &watch;

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "kzv-blank://localhost/");
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  mark("window-created");
  gtk_main();
  g_object_unref(context);
  return 0;
}
