#include "host/platform/gtk/make_platform.h"

#include "host/platform/linux/folders.h"
#include "host/platform/linux/secret_store.h"

namespace kzv::platform::gtk {

std::unique_ptr<GtkPlatform> make_gtk_platform(const config::AppContext& ctx, bool automation) {
  GtkPlatformOptions options;
  options.base_folder = [id = ctx.config.identifier](int number) {
    return linux_base_folder(number, id);
  };
  options.credentials = std::make_unique<SecretStore>(ctx.config.identifier);
  options.automation = automation;
  options.application_name = ctx.config.product_name;
  options.program_name = ctx.config.identifier;
  // The start page's first load reads the API key; the connection is made while the web
  // process starts instead of after it.
  SecretStore::connect_ahead();
  return std::make_unique<GtkPlatform>(std::move(options));
}

}  // namespace kzv::platform::gtk
