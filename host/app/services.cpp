/*
 * Assembles the program's services, each made from the one shared host environment, in the fixed
 * order the startup test checks by name.
 */
#include "host/app/services.h"

#include "host/services/webview/webview_service.h"
#include "host/services/app/app_service.h"
#include "host/services/credentials/credentials_service.h"
#include "host/services/dialog/dialog_service.h"
#include "host/services/event/event_service.h"
#include "host/services/fs/fs_service.h"
#include "host/services/opener/opener_service.h"
#include "host/services/path/path_service.h"
#include "host/services/sql/sql_service.h"
#include "host/services/window/window_service.h"

namespace kzv::app {

// Every factory receives the same env, so all services share one context, platform, file-access
// scope and event hub.
std::vector<Service> make_services(HostEnv& env) {
  // The order is the order of their page scripts; adding a service is one line here.
  std::vector<Service> services;
  services.push_back(make_dialog_service(env));
  services.push_back(make_sql_service(env));
  services.push_back(make_fs_service(env));
  services.push_back(make_opener_service(env));
  services.push_back(make_path_service(env));
  services.push_back(make_event_service(env));
  services.push_back(make_window_service(env));
  services.push_back(make_webview_service(env));
  services.push_back(make_app_service(env));
  services.push_back(make_credentials_service(env));
  return services;
}

}  // namespace kzv::app
