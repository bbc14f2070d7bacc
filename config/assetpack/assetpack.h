// The build step that packs the front end's build output into the asset table: walking the
// folder, compressing every file, the script hashes, the hash-and-displace layout and the C++
// source that carries it all into the program. The same code builds in-memory tables for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets.h"
#include "host/util/result.h"

namespace kzv::assetpack {

using Bytes = std::vector<uint8_t>;

// The quality of the shipped table's brotli streams (the window is always 2^22).
inline constexpr int kQuality = 11;
inline constexpr int kWindowBits = 22;

struct PackedFile {
  std::string key;  // "/" + the path below the front-end folder, "/"-separated
  Bytes raw;
  Bytes stored;  // one brotli stream of `raw`
};

// One brotli stream, window 2^22.
Bytes brotli_compress(const Bytes& raw, int quality = kQuality);

// Every regular file below `dir`, in listing order: each folder's names sorted without regard to
// ASCII case (ties by bytes), a folder's contents where the folder stands.
Result<std::vector<PackedFile>> pack_directory(const std::filesystem::path& dir,
                                               int quality = kQuality);

// "'sha256-" + Base64(SHA-256(raw)) + "'" for every key ending in ".js", in the given order.
std::vector<std::string> script_hashes(const std::vector<PackedFile>& files);
std::string script_hash(const Bytes& raw);

struct PhfLayout {
  uint64_t key = 0;
  std::vector<config::Displacement> disps;
  std::vector<size_t> slots;  // slot -> index into the keys given to build_phf
};

// Chooses a hash key and displacement pairs that put every key in a slot of its own. The keys
// must be distinct. The search starts from a fixed seed, so the same keys give the same layout.
Result<PhfLayout> build_phf(const std::vector<std::string>& keys, uint64_t seed = 0);

// The generated C++ source: the table's constant data and `config::stored_assets()`.
std::string emit_table_source(const std::vector<PackedFile>& files, const PhfLayout& layout,
                              const std::vector<std::string>& script_hashes,
                              uint64_t page_hash_key);

// A table held in memory, built from packed files exactly as the generated source would be.
class PackedTable {
 public:
  static Result<std::unique_ptr<PackedTable>> build(std::vector<PackedFile> files);
  PackedTable(const PackedTable&) = delete;
  PackedTable& operator=(const PackedTable&) = delete;

  const config::AssetTable& table() const { return *table_; }
  const PhfLayout& layout() const { return layout_; }
  const std::vector<PackedFile>& files() const { return files_; }  // in slot order

 private:
  PackedTable() = default;
  std::vector<PackedFile> files_;
  PhfLayout layout_;
  std::vector<config::AssetEntry> entries_;
  std::vector<std::string> hashes_;
  std::vector<std::string_view> hash_views_;
  std::unique_ptr<config::AssetTable> table_;
};

}  // namespace kzv::assetpack
