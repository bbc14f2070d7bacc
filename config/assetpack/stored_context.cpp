// The programs' form of build_app_context: the configuration with the stored front end.
#include "config/app_context.h"

namespace kzv::config {

AppContext build_app_context() { return build_app_context(stored_assets()); }

}  // namespace kzv::config
