// The asset table as the host reads it, over small tables built with the generator's code.
#include "config/assets.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "config/assetpack/assetpack.h"

namespace kzv::config {
namespace {

using assetpack::Bytes;
using assetpack::PackedFile;
using assetpack::PackedTable;

using namespace std::string_view_literals;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

PackedFile file(std::string key, std::string_view content) {
  PackedFile f{std::move(key), bytes(content), {}};
  f.stored = assetpack::brotli_compress(f.raw);
  return f;
}

std::unique_ptr<PackedTable> build(std::vector<PackedFile> files) {
  auto t = PackedTable::build(std::move(files));
  EXPECT_TRUE(t) << t.error();
  return std::move(*t);
}

std::vector<PackedFile> front_end() {
  std::vector<PackedFile> files = {
      file("/index.html", "<!doctype html><html></html>"),
      file("/favicon.png", "\x89PNG\r\n\x1a\n...."),
      file("/_app/env.js", "export const env={}"),
      file("/_app/version.json", "{\"version\":\"1\"}"),
      file("/_app/immutable/entry/app.BYNms-bZ.js", "abc"),
  };
  for (int i = 0; i < 40; ++i)
    files.push_back(file("/_app/immutable/chunks/c" + std::to_string(i) + ".js", std::to_string(i)));
  return files;
}

TEST(PhfLookup, HashPartsAndSlotFormula) {
  // Reference values from an independent transcription of SipHash-1-3 and of the slot rule.
  PhfHashes h = phf_hashes(0x0123456789abcdefULL, "/index.html");
  EXPECT_EQ(h.g, 0x1f0beca2u);   // bits 32-63 of the low word
  EXPECT_EQ(h.f1, 0x39ce646fu);  // bits 0-31 of the low word
  EXPECT_EQ(h.f2, 0xddc964b6u);  // bits 0-31 of the high word

  // A table laid out by hand: its keys fall into the two buckets by g and sit where
  // (d2 + f1 * d1 + f2) mod 2^32 mod 6 puts them.
  const Displacement disps[] = {{4, 2}, {2, 2}};
  const char* slot_keys[] = {"/index.html",         "/_app/version.json",
                             "/kzv-background.webp", "/_app/env.js",
                             "/_app/immutable/entry/app.BYNms-bZ.js", "/favicon.png"};
  std::vector<Bytes> stored;
  for (const char* k : slot_keys) stored.push_back(assetpack::brotli_compress(bytes(k)));
  std::vector<AssetEntry> entries;
  for (size_t i = 0; i < 6; ++i) entries.push_back({slot_keys[i], stored[i].data(), stored[i].size()});
  PhfMap<AssetEntry> map{0x0123456789abcdefULL, disps, 2, entries.data(), entries.size()};
  AssetTable table(map, nullptr, 0, PhfMap<PageHashEntry>{});
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(table.find(slot_keys[i]), &entries[i]) << slot_keys[i];
    EXPECT_EQ(table.get(slot_keys[i]), bytes(slot_keys[i])) << slot_keys[i];
  }
  EXPECT_EQ(table.find("/other"), nullptr);
}

TEST(AssetTable, EveryStoredKeyIsFoundInItsOwnSlot) {
  auto packed = build(front_end());
  const AssetTable& t = packed->table();
  ASSERT_EQ(t.entries().size(), 45u);
  for (size_t slot = 0; slot < t.entries().size(); ++slot) {
    const AssetEntry& e = t.entries()[slot];
    EXPECT_EQ(phf_slot(phf_hashes(t.files().key, e.key), t.files().disps, t.files().disp_count,
                       t.entries().size()),
              slot)
        << e.key;
    EXPECT_EQ(t.find(e.key), &e);
    std::optional<Bytes> got = t.get(e.key);
    ASSERT_TRUE(got) << e.key;
    EXPECT_EQ(*got, packed->files()[slot].raw) << e.key;
  }
}

TEST(AssetTable, KeysNotStoredAreNotHeldThoughTheirSlotIsTaken) {
  auto packed = build(front_end());
  const AssetTable& t = packed->table();
  const std::string_view absent[] = {
      "index.html",           // the key form always has the leading "/"
      "/INDEX.html",          // keys are compared as exact bytes
      "/Index.html",
      "/_app/ENV.js",
      "/index.html/",
      "/index.htm",
      "/index.html\0"sv.substr(0, 12),
      "",
      "/",
      "/_app/immutable/chunks/c40.js",
      "/_app/immutable/chunks/c4",
  };
  for (std::string_view key : absent) {
    // Every slot of a table holds an entry, so each of these keys lands on another key's slot.
    size_t slot = phf_slot(phf_hashes(t.files().key, key), t.files().disps, t.files().disp_count,
                           t.entries().size());
    EXPECT_NE(t.entries()[slot].key, key);
    EXPECT_EQ(t.find(key), nullptr) << key;
    EXPECT_FALSE(t.get(key).has_value()) << key;
  }
}

TEST(AssetTable, EmptyTableHoldsNothing) {
  auto packed = build({});
  EXPECT_EQ(packed->table().files().disp_count, 0u);
  EXPECT_EQ(packed->table().find("/index.html"), nullptr);
  EXPECT_FALSE(packed->table().get("/").has_value());
  EXPECT_TRUE(packed->table().script_hashes().empty());
}

TEST(AssetTable, StoredValueThatFailsToDecompressIsAMiss) {
  struct Case {
    const char* name;
    void (*spoil)(Bytes&);
  };
  const Case cases[] = {
      {"truncated", [](Bytes& b) { b.resize(b.size() / 2); }},
      {"empty", [](Bytes& b) { b.clear(); }},
      {"trailing bytes", [](Bytes& b) { b.insert(b.end(), {1, 2, 3}); }},
      {"not brotli", [](Bytes& b) { b.assign(64, 0xff); }},
  };
  std::string big;
  for (int i = 0; i < 3000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
  for (const Case& c : cases) {
    std::vector<PackedFile> files = {file("/index.html", "<p>ok</p>"), file("/big.txt", big)};
    c.spoil(files[1].stored);
    auto packed = build(std::move(files));
    EXPECT_NE(packed->table().find("/big.txt"), nullptr) << c.name;
    EXPECT_FALSE(packed->table().get("/big.txt").has_value()) << c.name;
    EXPECT_TRUE(packed->table().get("/index.html").has_value()) << c.name;
  }
}

TEST(BrotliDecompress, LargeFilesPassThroughThePieces) {
  // Bigger than the 4 KiB pieces on both sides: incompressible bytes and repetitive text.
  Bytes noise;
  uint32_t x = 1;
  for (int i = 0; i < 40000; ++i) noise.push_back(uint8_t((x = x * 1664525 + 1013904223) >> 24));
  Bytes text;
  for (int i = 0; i < 100000; ++i) text.push_back(uint8_t('a' + i % 23));
  for (const Bytes& raw : {noise, text}) {
    Bytes stored = assetpack::brotli_compress(raw);
    auto back = brotli_decompress(stored.data(), stored.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, raw);
  }
}

TEST(AssetTable, ScriptHashesInCaseFoldedListingOrder) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kzv-hashes-XXXXXX").string();
  std::filesystem::path dir = mkdtemp(tmpl.data());
  // Written in an order unlike the listing; "abc" has the SHA-256 ba7816bf...15ad, "" has
  // e3b0c442...b855, whose Base64 texts are below.
  const std::pair<const char*, const char*> written[] = {
      {"z/y.js", "abc"}, {"c.JS", "abc"}, {"B.js", ""}, {"style.css", "abc"},
      {"a.js", "abc"},   {"_x.js", ""},
  };
  for (auto [name, content] : written) {
    std::filesystem::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << content;
  }
  auto files = assetpack::pack_directory(dir);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(files) << files.error();
  auto packed = build(std::move(*files));
  std::vector<std::string_view> got(packed->table().script_hashes().begin(),
                                    packed->table().script_hashes().end());
  const std::string_view abc = "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='";
  const std::string_view empty = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
  // _x.js, a.js, B.js, then z/y.js; "c.JS" does not end in ".js" and has none.
  EXPECT_EQ(got, (std::vector<std::string_view>{empty, abc, empty, abc}));
  // A policy for a page would carry them, plus the page's own (none are stored).
  EXPECT_EQ(packed->table().policy_hashes("/index.html"), got);
}

TEST(AssetKeyFromPath, RootedComponentsJoinedBySlash) {
  struct Case {
    std::string_view path, key;
  };
  const Case cases[] = {
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"", "/"},
      {"/", "/"},
      {"_app/env.js", "/_app/env.js"},
      {"_app/env.js/", "/_app/env.js"},
      {"a//b///c", "/a/b/c"},
      {"a/./b/.", "/a/b"},
      {"./a", "/a"},
      {"a\\b\\c.js", "/a/b/c.js"},
      {"\\a", "/a"},
      {"a/../b", "/a/../b"},  // ".." stays, so a climbing path names no stored key
      {"../index.html", "/../index.html"},
      {"C:\\x.js", "/C:/x.js"},
      {"a b/%20", "/a b/%20"},
      {"Index.HTML", "/Index.HTML"},
  };
  for (const Case& c : cases) EXPECT_EQ(asset_key_from_path(c.path), c.key) << c.path;
}

}  // namespace
}  // namespace kzv::config
