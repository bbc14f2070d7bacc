/*
 * Looks up stored front-end files in a constant hash-and-displace table. phf_hashes splits one
 * 128-bit SipHash-1-3 hash of a key into three 32-bit parts, and phf_slot turns them and a
 * displacement pair into a slot. AssetTable checks the key held in that slot and
 * brotli-decompresses the stored bytes on every get. The file also builds policy-hash lists and
 * normalizes file paths into table keys.
 */
#include "config/assets.h"

#include <algorithm>

#include <brotli/decode.h>

#include "host/util/siphash.h"

namespace kzv::config {

// The hash uses k0 = 0 and the map's key as k1. g is bits 32-63 of the low word, f1 is bits 0-31
// of the low word and f2 is bits 0-31 of the high word.
PhfHashes phf_hashes(uint64_t map_key, std::string_view key) {
  Hash128 h = siphash13_128(0, map_key, key);
  return PhfHashes{uint32_t(h.low >> 32), uint32_t(h.low), uint32_t(h.high)};
}

size_t phf_slot(const PhfHashes& h, const Displacement* disps, size_t disp_count,
                size_t entry_count) {
  // g picks the bucket's displacement pair. With d = (4, 2), f1 = 3, f2 = 5 and 6 entries, the sum
  // is 2 + 12 + 5 = 19, so the slot is 19 % 6 = 1. A zero count would divide by zero, and
  // PhfMap::find guards against that.
  const Displacement& d = disps[h.g % uint32_t(disp_count)];
  uint32_t mixed = d.second + h.f1 * d.first + h.f2;  // wraps modulo 2^32
  return mixed % uint32_t(entry_count);
}

AssetTable::AssetTable(PhfMap<AssetEntry> files, const std::string_view* script_hashes,
                       size_t script_hash_count, PhfMap<PageHashEntry> page_hashes)
    : files_(files),
      script_hashes_(script_hashes),
      script_hash_count_(script_hash_count),
      page_hashes_(page_hashes) {}

std::optional<std::vector<uint8_t>> AssetTable::get(std::string_view key) const {
  const AssetEntry* e = find(key);
  if (!e) return std::nullopt;
  return brotli_decompress(e->data, e->size);
}

std::vector<std::string_view> AssetTable::policy_hashes(std::string_view html_key) const {
  // The shared script hashes always come first. A page key that is not held adds nothing.
  std::vector<std::string_view> out(script_hashes_, script_hashes_ + script_hash_count_);
  if (const PageHashEntry* page = page_hashes_.find(html_key))
    out.insert(out.end(), page->hashes, page->hashes + page->count);
  return out;
}

std::optional<std::vector<uint8_t>> brotli_decompress(const uint8_t* data, size_t size) {
  constexpr size_t kChunk = 4096;
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(size);
  uint8_t buf[kChunk];
  size_t consumed = 0;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  // Empty input gives a zero piece, the decoder asks for more, consumed equals size, and the
  // result is a miss.
  while (true) {
    // Input goes in 4 KiB pieces, output comes out through a 4 KiB buffer.
    size_t piece = std::min(kChunk, size - consumed);
    size_t avail_in = piece;
    const uint8_t* next_in = data + consumed;
    do {
      size_t avail_out = kChunk;
      uint8_t* next_out = buf;
      r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.insert(out.end(), buf, buf + (kChunk - avail_out));
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Only the bytes the decoder actually took count as consumed.
    consumed += piece - avail_in;
    // Success or an error stops the loop. Only a request for more input continues.
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) break;
    if (consumed == size) break;  // the input ended inside the stream
  }
  BrotliDecoderDestroyInstance(st);
  // Only one complete stream with nothing after it counts as a stored file.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || consumed != size) return std::nullopt;
  return out;
}

std::string asset_key_from_path(std::string_view path) {
  std::string key;
  size_t i = 0;
  // The `<=` lets the text after the last separator be read, because find from size returns npos.
  // "a\\b" yields "/a/b", while "" gives one empty part, an empty key and so "/".
  while (i <= path.size()) {
    size_t end = path.find_first_of("/\\", i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    i = end + 1;
  }
  return key.empty() ? std::string("/") : key;
}

}  // namespace kzv::config
