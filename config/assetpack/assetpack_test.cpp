// The build step in process: the folder walk, compression, the hash-and-displace search.
#include "config/assetpack/assetpack.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "host/testing/temp_dir.h"

namespace kzv::assetpack {
namespace {

namespace fs = std::filesystem;

using kzv::testing::TempDir;

// Keys in the files' order, for comparing whole listings.
std::vector<std::string> keys_of(const std::vector<PackedFile>& files) {
  std::vector<std::string> keys;
  for (const PackedFile& f : files) keys.push_back(f.key);
  return keys;
}

TEST(PackDirectory, WalksEveryRegularFileInCaseFoldedListingOrder) {
  TempDir dir;
  // Each file's content is its own relative name, so the loop below can check raw against the key.
  for (const char* name : {"b.js", "A.js", "_app/x.js", "C/inner.txt", "a2.txt", ".hidden",
                           "c/lower.txt", "Deep/er/most.bin"})
    dir.file(name, name);
  // An empty folder contributes no entries.
  fs::create_directories(fs::path(dir.path()) / "empty-folder");
  auto files = pack_directory(dir.path());
  ASSERT_TRUE(files) << files.error();
  // "." and "_" sort before letters; "A.js" before "a2.txt" before "b.js" without regard to
  // case; "C" and "c" tie when folded and are then ordered by bytes; a folder's files stand
  // where the folder does.
  EXPECT_EQ(keys_of(*files),
            (std::vector<std::string>{"/.hidden", "/_app/x.js", "/A.js", "/a2.txt", "/b.js",
                                      "/C/inner.txt", "/c/lower.txt", "/Deep/er/most.bin"}));
  for (const PackedFile& f : *files) {
    // Drops the leading "/" to recover the name the file was written with.
    std::string name = f.key.substr(1);
    EXPECT_EQ(std::string(f.raw.begin(), f.raw.end()), name);
    // Every stored stream must decompress back to the raw bytes.
    auto back = config::brotli_decompress(f.stored.data(), f.stored.size());
    ASSERT_TRUE(back) << f.key;
    EXPECT_EQ(*back, f.raw) << f.key;
  }
}

TEST(PackDirectory, FollowsLinkedFilesButNotLinkedFolders) {
  TempDir dir;
  dir.file("real/file.txt", "x");
  // symlink_status reports "loop" as a link, not a folder, so it is not walked. "link.txt"
  // resolves to a file and is packed under its own name.
  fs::create_directory_symlink(fs::path(dir.path()) / "real", fs::path(dir.path()) / "loop");
  fs::create_symlink(fs::path(dir.path()) / "real" / "file.txt", fs::path(dir.path()) / "link.txt");
  auto files = pack_directory(dir.path());
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(keys_of(*files), (std::vector<std::string>{"/link.txt", "/real/file.txt"}));
}

TEST(PackDirectory, MissingFolderIsAnError) {
  auto files = pack_directory("/nonexistent/kzv-front-end");
  ASSERT_FALSE(files);
  EXPECT_NE(files.error().find("front-end directory not found: /nonexistent/kzv-front-end"),
            std::string::npos);
}

TEST(BrotliCompress, OneStreamWithThe4MiBWindow) {
  std::mt19937 rng(3);
  // Random bytes barely compress, so the window field is checked on a stream that carries real
  // data.
  Bytes noise(50000);
  for (uint8_t& b : noise) b = uint8_t(rng());
  Bytes text;
  for (int i = 0; i < 20000; ++i) text.push_back("Kelvaro "[i % 8]);
  // Empty and one-byte inputs still give a non-empty stream; the header check skips them.
  for (const Bytes& raw : {Bytes{}, Bytes{'a'}, noise, text}) {
    Bytes stored = brotli_compress(raw);
    ASSERT_FALSE(stored.empty());
    // The stream header's window field: bit 0 set, then lgwin - 17 in the next three bits.
    if (raw.size() > 1) {
      // 22 - 17 = 5, and 1 | (5 << 1) = 0x0b in the low four bits.
      EXPECT_EQ(stored[0] & 0x0f, 1 | (22 - 17) << 1) << raw.size();
    }
    auto back = config::brotli_decompress(stored.data(), stored.size());
    ASSERT_TRUE(back) << raw.size();
    EXPECT_EQ(*back, raw);
  }
  // 20000 bytes repeating an 8-byte phrase must shrink below 100 bytes.
  EXPECT_LT(brotli_compress(text).size(), 100u);
}

// Every key must land in the slot the layout gives it, through the same lookup the program uses.
void expect_perfect(const std::vector<std::string>& keys, const PhfLayout& layout) {
  ASSERT_EQ(layout.slots.size(), keys.size());
  // One pair per bucket of up to five keys: 5 keys give 1 pair, 6 give 2, 61 give 13.
  ASSERT_EQ(layout.disps.size(), (keys.size() + 4) / 5);
  std::set<size_t> seen(layout.slots.begin(), layout.slots.end());
  // A set as large as the key count means no slot is used twice.
  EXPECT_EQ(seen.size(), keys.size());  // a permutation
  for (size_t slot = 0; slot < keys.size(); ++slot) {
    const std::string& key = keys[layout.slots[slot]];
    // Recomputes the slot from the key's hashes and the pairs, exactly as a lookup would.
    size_t got = config::phf_slot(config::phf_hashes(layout.key, key), layout.disps.data(),
                                  layout.disps.size(), keys.size());
    EXPECT_EQ(got, slot) << key;
  }
}

TEST(BuildPhf, EveryKeyGetsASlotOfItsOwn) {
  // The sizes straddle bucket boundaries at 5/6 and 60/61.
  for (size_t n : {1u, 2u, 5u, 6u, 60u, 61u, 500u}) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < n; ++i) keys.push_back("/_app/immutable/chunks/" + std::to_string(i) + ".js");
    auto layout = build_phf(keys);
    ASSERT_TRUE(layout) << n << ": " << layout.error();
    expect_perfect(keys, *layout);
  }
}

TEST(BuildPhf, SameKeysGiveTheSameLayout) {
  std::vector<std::string> keys = {"/index.html", "/favicon.png", "/_app/env.js"};
  // Both calls use the default seed, so the key search walks the same sequence of hash keys.
  auto a = build_phf(keys), b = build_phf(keys);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->key, b->key);
  EXPECT_EQ(a->disps, b->disps);
  EXPECT_EQ(a->slots, b->slots);
}

TEST(BuildPhf, EmptyAndDuplicateKeys) {
  // No keys still succeeds, with no pairs and no slots.
  auto empty = build_phf({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->disps.empty());
  EXPECT_TRUE(empty->slots.empty());
  // The duplicate check runs before any layout search.
  auto dup = build_phf({"/a", "/b", "/a"});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "the asset keys are not distinct");
}

TEST(EmitTableSource, EmptyFolderGivesATableThatHoldsNothing) {
  auto layout = build_phf({});
  ASSERT_TRUE(layout);
  std::string src = emit_table_source({}, *layout, {}, 7);
  // No zero-length arrays: the pointers are null and the counts zero.
  EXPECT_EQ(src.find("[] = {"), std::string::npos);
  EXPECT_NE(src.find("PhfMap<AssetEntry>{"), std::string::npos);
  // Null pointers with zero counts stand in for the pairs and the entries.
  EXPECT_NE(src.find(", nullptr, 0, nullptr, 0}"), std::string::npos);
}

}  // namespace
}  // namespace kzv::assetpack
