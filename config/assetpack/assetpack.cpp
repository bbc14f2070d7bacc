/*
 * Packs a folder into compressed files and an in-memory lookup table. pack_directory walks the
 * folder recursively in case-folded name order, reading each regular file and compressing it with
 * brotli_compress. PackedTable::build first takes the quoted SHA-256 hashes of the ".js" files in
 * listing order. It then asks build_phf for a layout over the keys, moves each file into its slot,
 * and builds an AssetTable. That table's entries and hash views point into the PackedTable's own
 * vectors, so they stay valid only while it lives.
 */
#include "config/assetpack/assetpack.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <new>

#include <brotli/encode.h>

#include "host/util/base64.h"
#include "host/util/sha256.h"

namespace kzv::assetpack {
namespace fs = std::filesystem;

namespace {

std::string_view as_text(const Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Byte-wise comparison with ASCII letters folded to lower case.
int compare_folded(std::string_view a, std::string_view b) {
  // Only 'A' to 'Z' are folded, by adding 32; bytes above 127 compare unchanged as unsigned
  // values.
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // On a shared prefix the shorter name sorts first, so "a" comes before "a2".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

Result<Bytes> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return err("cannot read " + p.string());
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() separates a failed read from normal end of file; both report the same message.
  if (in.bad()) return err("cannot read " + p.string());
  return data;
}

Result<void> walk(const fs::path& dir, const std::string& key_prefix, int quality,
                  std::vector<PackedFile>& out) {
  std::error_code ec;
  std::vector<std::pair<std::string, fs::path>> names;
  // increment(ec) sets ec instead of throwing; the loop stops at the first listing error and
  // reports it.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.emplace_back(it->path().filename().string(), it->path());
  if (ec) return err("cannot list " + dir.string() + ": " + ec.message());
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    int c = compare_folded(a.first, b.first);
    // A folded tie falls back to byte order, so "C" (0x43) comes before "c" (0x63).
    return c != 0 ? c < 0 : a.first < b.first;
  });
  for (const auto& [name, path] : names) {
    // The prefix starts empty, giving "/name" at the top and "/dir/name" below it.
    std::string key = key_prefix + "/" + name;
    // A link to a folder is not followed, so a link cycle cannot make the walk endless.
    if (fs::is_directory(fs::symlink_status(path, ec))) {
      Result<void> r = walk(path, key, quality, out);
      if (!r) return r;
    } else if (fs::is_regular_file(fs::status(path, ec))) {
      Result<Bytes> raw = read_file(path);
      if (!raw) return std::move(raw).take_error();
      PackedFile f{key, std::move(*raw), {}};
      f.stored = brotli_compress(f.raw, quality);
      out.push_back(std::move(f));
    }
  }
  return Ok{};
}

}  // namespace

Bytes brotli_compress(const Bytes& raw, int quality) {
  BrotliEncoderState* st = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  // A null encoder state is treated as out of memory.
  if (!st) throw std::bad_alloc();
  BrotliEncoderSetParameter(st, BROTLI_PARAM_QUALITY, uint32_t(quality));
  BrotliEncoderSetParameter(st, BROTLI_PARAM_LGWIN, kWindowBits);
  Bytes out;
  size_t avail_in = raw.size();
  const uint8_t* next_in = raw.data();
  // Output is drained in 64 KiB chunks from a stack buffer.
  uint8_t buf[1 << 16];
  while (true) {
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    // All input is handed over with FINISH; each call emits up to one buffer, and the loop runs
    // until the encoder reports the stream finished.
    if (!BrotliEncoderCompressStream(st, BROTLI_OPERATION_FINISH, &avail_in, &next_in, &avail_out,
                                     &next_out, nullptr))
      break;
    out.insert(out.end(), buf, next_out);
    if (BrotliEncoderIsFinished(st)) break;
  }
  BrotliEncoderDestroyInstance(st);
  return out;
}

Result<std::vector<PackedFile>> pack_directory(const fs::path& dir, int quality) {
  std::error_code ec;
  // A missing path and a failed status check both give the not-found message.
  if (!fs::is_directory(dir, ec))
    return err("front-end directory not found: " + dir.string() +
               " (build the front end first: cd web && npm run build)");
  std::vector<PackedFile> files;
  Result<void> r = walk(dir, "", quality, files);
  if (!r) return std::move(r).take_error();
  return files;
}

std::string script_hash(const Bytes& raw) {
  Sha256Digest d = sha256(as_text(raw));
  // The 32-byte digest is Base64-encoded and wrapped in single quotes.
  return "'sha256-" + base64_encode({reinterpret_cast<const char*>(d.data()), d.size()}) + "'";
}

std::vector<std::string> script_hashes(const std::vector<PackedFile>& files) {
  std::vector<std::string> out;
  for (const PackedFile& f : files)
    if (f.key.ends_with(".js")) out.push_back(script_hash(f.raw));
  return out;
}

Result<std::unique_ptr<PackedTable>> PackedTable::build(std::vector<PackedFile> files) {
  std::unique_ptr<PackedTable> t(new PackedTable);
  t->hashes_ = script_hashes(files);  // listing order, before the files move to their slots
  std::vector<std::string> keys;
  for (const PackedFile& f : files) keys.push_back(f.key);
  Result<PhfLayout> layout = build_phf(keys);
  if (!layout) return std::move(layout).take_error();
  t->layout_ = std::move(*layout);
  // slots maps slot to input index and is a permutation, so each file is moved once and files_
  // ends up in slot order.
  for (size_t index : t->layout_.slots) t->files_.push_back(std::move(files[index]));
  for (const PackedFile& f : t->files_)
    t->entries_.push_back(config::AssetEntry{f.key, f.stored.data(), f.stored.size()});
  // The views point into hashes_, which is not changed after this point.
  for (const std::string& h : t->hashes_) t->hash_views_.push_back(h);
  config::PhfMap<config::AssetEntry> map{t->layout_.key, t->layout_.disps.data(),
                                         t->layout_.disps.size(), t->entries_.data(),
                                         t->entries_.size()};
  t->table_ = std::make_unique<config::AssetTable>(map, t->hash_views_.data(),
                                                   t->hash_views_.size(),
                                                   config::PhfMap<config::PageHashEntry>{});
  return t;
}

}  // namespace kzv::assetpack
