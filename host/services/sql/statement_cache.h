// A connection's prepared statements, keyed by SQL text, least recently used dropped first.
// One text may hold several statements; they are prepared one by one as the text runs, since a
// later statement may name a table that an earlier one creates.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3_stmt;

namespace kzv::sql {

class StatementCache {
 public:
  struct Entry {
    std::vector<sqlite3_stmt*> statements;  // prepared so far, in text order
    size_t tail = 0;                        // where the next statement of the text begins
    bool complete = false;                  // every statement of the text is prepared
  };

  explicit StatementCache(size_t capacity);
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The entry for `sql`, made the most recently used; a new entry may push out the least
  // recently used one, whose statements are finalized.
  Entry& get(const std::string& sql);
  void erase(const std::string& sql);
  void clear();

  size_t size() const { return index_.size(); }
  bool contains(const std::string& sql) const { return index_.count(sql) != 0; }

 private:
  using Item = std::pair<std::string, Entry>;
  static void finalize(Entry& entry);

  size_t capacity_;
  std::list<Item> order_;  // front: most recently used
  std::unordered_map<std::string_view, std::list<Item>::iterator> index_;
};

}  // namespace kzv::sql
