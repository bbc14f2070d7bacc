// kzv: the program on the Linux desktop. Its only argument is WebKit's WebDriver's
// "--automation", honoured when the driver started it (see automation.h).
#include <cstdlib>

#include "host/app/run.h"
#include "host/platform/gtk/automation.h"
#include "host/platform/gtk/make_platform.h"

int main(int argc, char** argv) {
  bool automation = kzv::platform::gtk::started_by_webdriver(argc, argv,
                                                             std::getenv("WEBKIT_INSPECTOR_SERVER"));
  kzv::app::run([=](const kzv::config::AppContext& ctx) -> std::unique_ptr<kzv::platform::Platform> {
    return kzv::platform::gtk::make_gtk_platform(ctx, automation);
  });
}
