/*
 * Checks that the embedded script table mirrors the .js files under host/scripts in the source
 * tree named by KZV_SOURCE_DIR, byte for byte and name for name, and that unknown or malformed
 * names find nothing.
 */
#include "host/scripts/scripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kzv::scripts {
namespace {

TEST(PageScripts, EveryScriptFileIsEmbeddedByteForByte) {
  const char* source = std::getenv("KZV_SOURCE_DIR");
  ASSERT_TRUE(source) << "KZV_SOURCE_DIR names the source tree";
  const std::filesystem::path dir = std::filesystem::path(source) / "host" / "scripts";
  std::vector<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().extension() != ".js") continue;
    // The name is the path relative to host/scripts with its extension dropped, e.g.
    // host/scripts/bridge/core.js gives bridge/core.
    std::string name = std::filesystem::relative(entry.path(), dir).replace_extension().string();
    on_disk.push_back(name);
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(page_script(name), text.str()) << name;
  }
  std::sort(on_disk.begin(), on_disk.end());
  const auto names = page_script_names();
  // Compared as sorted lists, so a table entry with no file on disk, or a file missing from the
  // table, fails here.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), on_disk);
  for (const char* bridge : {"bridge/presence", "bridge/transport", "bridge/labels", "bridge/core"})
    EXPECT_FALSE(page_script(bridge).empty()) << bridge;
}

TEST(PageScripts, AnUnknownNameHasNoScript) {
  EXPECT_TRUE(page_script("bridge/nosuch").empty());
  EXPECT_TRUE(page_script("bridge/core.js").empty());
  EXPECT_TRUE(page_script("").empty());
}

}  // namespace
}  // namespace kzv::scripts
