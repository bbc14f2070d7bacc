// The front end that this build stores: beside the hashed modules under "/_app/immutable/" it
// holds exactly the fixed names, and the asset protocol serves each of them.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "config/assets.h"
#include "host/assets/asset_protocol.h"

namespace kzv::assets {
namespace {

TEST(StoredFrontEnd, HoldsExactlyTheFixedNamesBesideTheHashedModules) {
  const config::AssetTable& table = config::stored_assets();
  std::set<std::string> fixed;
  for (const config::AssetEntry& e : table.entries()) {
    std::string_view key = e.key;
    if (key.starts_with("/_app/immutable/")) {
      std::string_view rest = key.substr(16);
      EXPECT_TRUE(rest.starts_with("entry/") || rest.starts_with("nodes/") ||
                  rest.starts_with("chunks/") || rest.starts_with("assets/"))
          << key;
    } else {
      fixed.insert(std::string(key));
    }
  }
  EXPECT_EQ(fixed, (std::set<std::string>{"/index.html", "/favicon.png", "/kzv-background.webp",
                                          "/_app/env.js", "/_app/version.json"}));
}

TEST(StoredFrontEnd, ServesTheEnvModuleForItsPathWithATrailingSlash) {
  const config::AssetTable& table = config::stored_assets();
  for (std::string_view path : {"/_app/env.js", "/_app/env.js/"}) {
    Result<ResolvedAsset> got = resolve_asset(table, path);
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), "export const env={}") << path;
    EXPECT_EQ(got->mime_type, "text/javascript") << path;
  }
}

}  // namespace
}  // namespace kzv::assets
