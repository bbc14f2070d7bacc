// Handing URLs and files to the desktop: the default handler of a URL's scheme, a named program,
// and the file manager's "show this item".
#include <gio/gio.h>

#include <string>

#include "host/platform/gtk/internal.h"

namespace kzv::platform::gtk {

namespace {

Error error_of(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return err(text);
}

}  // namespace

Result<void> launch_url(const std::string& url, const std::optional<std::string>& with) {
  GError* error = nullptr;
  if (with) {
    // The program gets the URL as its one argument, with no shell in between.
    gchar* argv[] = {const_cast<gchar*>(with->c_str()), const_cast<gchar*>(url.c_str()),
                     nullptr};
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                       &error)) {
      return error_of(error, "cannot start the program");
    }
    return {};
  }
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    return error_of(error, "no program handles this address");
  }
  return {};
}

Result<void> reveal_in_file_manager(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  if (!g_file_query_exists(file, nullptr)) {
    g_object_unref(file);
    return err("path does not exist: " + path);
  }
  gchar* uri = g_file_get_uri(file);
  GError* error = nullptr;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      g_free(uri);
      g_object_unref(file);
      return {};
    }
  }
  if (error) g_clear_error(&error);
  g_free(uri);
  // No file manager on the bus: open the folder that holds the item instead.
  GFile* parent = g_file_get_parent(file);
  g_object_unref(file);
  if (!parent) return err("path does not have a parent: " + path);
  gchar* folder = g_file_get_uri(parent);
  g_object_unref(parent);
  bool ok = g_app_info_launch_default_for_uri(folder, nullptr, &error);
  g_free(folder);
  if (!ok) return error_of(error, "no program shows folders");
  return {};
}

}  // namespace kzv::platform::gtk
