// A small application context for the start-up tests: the real grants, one window record, and
// an identifier of the test's own so that tests never share folders.
#pragma once

#include <string>

#include "config/app_context.h"
#include "config/grants.h"

namespace kzv::app {

inline config::AppContext test_context(const std::string& identifier) {
  config::AppContext ctx;
  ctx.config.product_name = "VeltraneDB Kelvaro";
  ctx.config.version = "1.0.0";
  ctx.config.identifier = identifier;
  config::WindowRecord window;
  window.title = ctx.config.product_name;
  ctx.config.windows = {window};
  ctx.package.name = ctx.config.product_name;
  ctx.grants = config::build_grant_set();
  return ctx;
}

}  // namespace kzv::app
