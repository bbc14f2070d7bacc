// The stored front end: a constant perfect-hash map from key ("/index.html") to the brotli
// compressed bytes of the file. The table is generated at build time (config/assetpack).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kzv::config {

struct AssetEntry {
  std::string_view key;
  const uint8_t* data;  // one brotli stream
  size_t size;
};

// The policy hashes of one HTML page, keyed like the files.
struct PageHashEntry {
  std::string_view key;
  const std::string_view* hashes;
  size_t count;
};

using Displacement = std::pair<uint32_t, uint32_t>;  // (d1, d2)

// The three numbers a key's hash contributes to the hash-and-displace lookup.
struct PhfHashes {
  uint32_t g, f1, f2;
};
PhfHashes phf_hashes(uint64_t map_key, std::string_view key);
// The slot of a key in a map with `disp_count` displacement pairs and `entry_count` entries.
// Both counts must be non-zero.
size_t phf_slot(const PhfHashes& h, const Displacement* disps, size_t disp_count,
                size_t entry_count);

// A constant hash-and-displace map: every held key sits in the slot its hash names.
template <class Entry>
struct PhfMap {
  uint64_t key = 0;  // SipHash-1-3 key k1 (k0 = 0)
  const Displacement* disps = nullptr;
  size_t disp_count = 0;
  const Entry* entries = nullptr;  // in slot order
  size_t entry_count = 0;

  // The entry whose key equals `k` byte for byte, or null.
  const Entry* find(std::string_view k) const {
    if (disp_count == 0 || entry_count == 0) return nullptr;
    const Entry& e = entries[phf_slot(phf_hashes(key, k), disps, disp_count, entry_count)];
    return e.key == k ? &e : nullptr;
  }
  std::span<const Entry> all() const { return {entries, entry_count}; }
};

class AssetTable {
 public:
  AssetTable(PhfMap<AssetEntry> files, const std::string_view* script_hashes,
             size_t script_hash_count, PhfMap<PageHashEntry> page_hashes);

  // The decompressed bytes of the file stored under `key`, or nothing when the key is not held
  // or its stored bytes do not decompress. Every call decompresses afresh.
  std::optional<std::vector<uint8_t>> get(std::string_view key) const;
  // The stored entry whose key equals `key` exactly.
  const AssetEntry* find(std::string_view key) const { return files_.find(key); }
  // Every entry, in slot order.
  std::span<const AssetEntry> entries() const { return files_.all(); }
  const PhfMap<AssetEntry>& files() const { return files_; }
  // "'sha256-...'" of every script, in the order of the front-end listing.
  std::span<const std::string_view> script_hashes() const {
    return {script_hashes_, script_hash_count_};
  }
  // The hashes a content security policy would carry for an HTML page: the script hashes and
  // the page's own.
  std::vector<std::string_view> policy_hashes(std::string_view html_key) const;

 private:
  PhfMap<AssetEntry> files_;
  const std::string_view* script_hashes_;
  size_t script_hash_count_;
  PhfMap<PageHashEntry> page_hashes_;
};

// Decompresses one brotli stream; nothing when the bytes are not exactly one valid stream.
std::optional<std::vector<uint8_t>> brotli_decompress(const uint8_t* data, size_t size);

// Key of a path: a root "/", components split at "/" and "\" and joined by "/"; empty and "."
// components vanish, ".." stays (so a climbing path never names a stored key).
std::string asset_key_from_path(std::string_view path);

// The table generated from the front-end build; defined in the kzv_asset_data library, which
// only the programs link.
const AssetTable& stored_assets();

}  // namespace kzv::config
