// kzv: the program on the Linux desktop. It reads no arguments of its own.
#include "host/app/run.h"
#include "host/platform/gtk/make_platform.h"

int main() {
  kzv::app::run([](const kzv::config::AppContext& ctx) -> std::unique_ptr<kzv::platform::Platform> {
    return kzv::platform::gtk::make_gtk_platform(ctx);
  });
}
