// A small application context for tests: the real grants, one window record "main", and an
// identifier that a test may make its own so that tests never share folders.
#pragma once

#include <string>

#include "config/app_context.h"
#include "config/grants.h"

// Not kzv::testing: a namespace of that name would hide GoogleTest's ::testing in the tests of
// kzv's own namespaces that include only this header.
namespace kzv::fixtures {

inline config::AppContext test_context(
    const std::string& identifier = "com.veltranedb.kelvaro.desktop") {
  config::AppContext ctx;
  ctx.config.product_name = "VeltraneDB Kelvaro";
  ctx.config.version = "1.0.0";
  ctx.config.identifier = identifier;
  config::WindowRecord window;
  window.label = "main";
  window.title = ctx.config.product_name;
  ctx.config.windows = {window};
  ctx.package.name = ctx.config.product_name;
  ctx.grants = config::build_grant_set();
  return ctx;
}

}  // namespace kzv::fixtures
