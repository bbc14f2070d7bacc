// The stored front end: a constant perfect-hash map from key ("/index.html") to the brotli
// compressed bytes of the file. The table is generated at build time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kzv::config {

struct AssetEntry {
  std::string_view key;
  const uint8_t* data;
  size_t size;
};

struct PhfMap {
  uint64_t key;                                    // SipHash-1-3 key k1 (k0 = 0)
  const std::pair<uint32_t, uint32_t>* disps;      // displacement pairs (d1, d2)
  size_t disp_count;
  const AssetEntry* entries;                       // in slot order
  size_t entry_count;
};

class AssetTable {
 public:
  AssetTable(PhfMap files, const std::string_view* script_hashes, size_t script_hash_count,
             PhfMap page_hashes);

  // The decompressed bytes of the file stored under `key`, or nothing when the key is not held
  // or its stored bytes do not decompress.
  std::optional<std::vector<uint8_t>> get(std::string_view key) const;
  // The stored entry whose key equals `key` exactly.
  const AssetEntry* find(std::string_view key) const;
  const PhfMap& files() const { return files_; }
  std::vector<std::string_view> script_hashes() const;

 private:
  PhfMap files_;
  const std::string_view* script_hashes_;
  size_t script_hash_count_;
  PhfMap page_hashes_;
};

// Key of a path: a leading "/", components joined by "/", "." and empty components dropped.
std::string asset_key_from_path(std::string_view path);

// The table generated from the front-end build.
const AssetTable& stored_assets();

}  // namespace kzv::config
