// The search of the hash-and-displace construction: keys are hashed into buckets of about five,
// and the buckets, largest first, each get the first displacement pair (d1, d2) that puts all
// their keys into free slots. A hash key for which some bucket finds no pair is given up for the
// next one.
#include <algorithm>
#include <numeric>
#include <set>

#include "config/assetpack/assetpack.h"

namespace kzv::assetpack {
namespace {

constexpr size_t kKeysPerBucket = 5;
constexpr int kHashKeyAttempts = 10000;

// splitmix64: a fixed sequence of candidate hash keys, so builds are reproducible.
uint64_t next_candidate(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

bool try_layout(const std::vector<std::string>& keys, uint64_t hash_key, PhfLayout& out) {
  const size_t n = keys.size();
  const size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<config::PhfHashes> hashes;
  hashes.reserve(n);
  for (const std::string& k : keys) hashes.push_back(config::phf_hashes(hash_key, k));

  std::vector<std::vector<size_t>> buckets(bucket_count);
  for (size_t i = 0; i < n; ++i) buckets[hashes[i].g % uint32_t(bucket_count)].push_back(i);
  std::vector<size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });

  constexpr size_t kFree = SIZE_MAX;
  std::vector<size_t> slot_of(n, kFree);       // slot -> key index
  std::vector<uint64_t> tried_in(n, 0);        // slot -> attempt that claimed it tentatively
  std::vector<std::pair<size_t, size_t>> placing;
  uint64_t attempt = 0;
  std::vector<config::Displacement> disps(bucket_count, {0, 0});

  for (size_t b : order) {
    const std::vector<size_t>& members = buckets[b];
    bool placed = members.empty();
    for (uint32_t d1 = 0; !placed && d1 < n; ++d1) {
      for (uint32_t d2 = 0; !placed && d2 < n; ++d2) {
        ++attempt;
        placing.clear();
        bool fits = true;
        for (size_t key : members) {
          const config::PhfHashes& h = hashes[key];
          size_t slot = uint32_t(d2 + h.f1 * d1 + h.f2) % uint32_t(n);
          if (slot_of[slot] != kFree || tried_in[slot] == attempt) {
            fits = false;
            break;
          }
          tried_in[slot] = attempt;
          placing.emplace_back(slot, key);
        }
        if (!fits) continue;
        disps[b] = {d1, d2};
        for (auto [slot, key] : placing) slot_of[slot] = key;
        placed = true;
      }
    }
    if (!placed) return false;
  }
  out.key = hash_key;
  out.disps = std::move(disps);
  out.slots = std::move(slot_of);
  return true;
}

}  // namespace

Result<PhfLayout> build_phf(const std::vector<std::string>& keys, uint64_t seed) {
  if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size())
    return err("the asset keys are not distinct");
  uint64_t state = seed;
  PhfLayout layout;
  if (keys.empty()) {
    layout.key = next_candidate(state);
    return layout;
  }
  for (int i = 0; i < kHashKeyAttempts; ++i)
    if (try_layout(keys, next_candidate(state), layout)) return layout;
  return err("no hash key gives every asset key a slot of its own");
}

}  // namespace kzv::assetpack
