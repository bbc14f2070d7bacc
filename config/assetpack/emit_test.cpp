// The generator's C++ output for the fixture folder, compiled into this test, must hold exactly
// the folder's files with the same layout and script hashes as the in-memory build.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "config/assetpack/assetpack.h"

namespace kzv::assetpack {
namespace {

namespace fs = std::filesystem;

std::map<std::string, Bytes> files_on_disk() {
  std::map<std::string, Bytes> out;
  for (const auto& e : fs::recursive_directory_iterator(KZV_FIXTURE_DIR)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string rel = fs::relative(e.path(), KZV_FIXTURE_DIR).generic_string();
    out["/" + rel] = Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

TEST(GeneratedTable, HoldsEveryFileOfTheFolderByteForByte) {
  const config::AssetTable& table = config::stored_assets();
  std::map<std::string, Bytes> disk = files_on_disk();
  ASSERT_FALSE(disk.empty());
  EXPECT_EQ(table.entries().size(), disk.size());
  for (const auto& [key, raw] : disk) {
    std::optional<Bytes> got = table.get(key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_EQ(*got, raw) << key;
  }
  // Keys with a quote, a question mark, a backslash and non-ASCII bytes survive the literal.
  EXPECT_NE(table.find("/q\"uote?\\back.txt"), nullptr);
  EXPECT_NE(table.find("/gr\xc3\xbc\xc3\x9f" "e.txt"), nullptr);
}

TEST(GeneratedTable, MatchesTheInMemoryBuild) {
  auto packed = pack_directory(KZV_FIXTURE_DIR);
  ASSERT_TRUE(packed) << packed.error();
  auto built = PackedTable::build(std::move(*packed));
  ASSERT_TRUE(built) << built.error();
  const config::AssetTable& mem = (*built)->table();
  const config::AssetTable& gen = config::stored_assets();

  EXPECT_EQ(gen.files().key, mem.files().key);
  ASSERT_EQ(gen.files().disp_count, mem.files().disp_count);
  for (size_t i = 0; i < gen.files().disp_count; ++i)
    EXPECT_EQ(gen.files().disps[i], mem.files().disps[i]) << "pair " << i;
  ASSERT_EQ(gen.entries().size(), mem.entries().size());
  for (size_t i = 0; i < gen.entries().size(); ++i)
    EXPECT_EQ(gen.entries()[i].key, mem.entries()[i].key) << "slot " << i;

  std::vector<std::string_view> gen_hashes(gen.script_hashes().begin(), gen.script_hashes().end());
  std::vector<std::string_view> mem_hashes(mem.script_hashes().begin(), mem.script_hashes().end());
  EXPECT_EQ(gen_hashes, mem_hashes);
  EXPECT_EQ(gen_hashes.size(), 3u);  // env.js, Entry.js, abc.js
}

}  // namespace
}  // namespace kzv::assetpack
