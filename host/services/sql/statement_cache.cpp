/*
 * Keeps prepared statements per SQL text in least-recently-used order: `order_` holds the entries
 * with the most recent at the front, and `index_` maps each text to its list node. Its keys view
 * the node's own string, so each node is always dropped from `index_` before it leaves the list.
 */
#include "host/services/sql/statement_cache.h"

#include <sqlite3.h>

namespace kzv::sql {

// A capacity of zero becomes one; otherwise `get` would evict the entry it just made and return a
// dangling reference.
StatementCache::StatementCache(size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

StatementCache::~StatementCache() { clear(); }

void StatementCache::finalize(Entry& entry) {
  for (sqlite3_stmt* stmt : entry.statements) sqlite3_finalize(stmt);
  entry.statements.clear();
}

StatementCache::Entry& StatementCache::get(const std::string& sql) {
  if (auto it = index_.find(sql); it != index_.end()) {
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }
  order_.emplace_front(sql, Entry{});
  // The key views the list node's own string, which never moves.
  index_.emplace(std::string_view(order_.front().first), order_.begin());
  // With capacity 2, a third new text evicts the back node. The new front entry survives because
  // capacity is at least one.
  while (index_.size() > capacity_) {
    auto last = std::prev(order_.end());
    finalize(last->second);
    index_.erase(std::string_view(last->first));
    order_.erase(last);
  }
  return order_.front().second;
}

void StatementCache::erase(const std::string& sql) {
  auto it = index_.find(sql);
  if (it == index_.end()) return;
  auto node = it->second;
  finalize(node->second);
  // `node` was copied out first, since erasing `it` invalidates it.
  index_.erase(it);
  order_.erase(node);
}

void StatementCache::clear() {
  for (auto& item : order_) finalize(item.second);
  index_.clear();
  order_.clear();
}

}  // namespace kzv::sql
