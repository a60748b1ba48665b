#pragma once
// A process-wide cache of what was read from one state of a file: keyed by
// the path (compared component by component), its size and its last-write
// time, so that a changed file is simply a new key. Bounded by emptying it
// whole when an insertion finds `limit` entries. The lock is held only for
// the look-up and the insertion, never while the file is read.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "agent_state/files.hpp"

namespace brisel::agent_state {

template <class V>
class StateCache {
 public:
  using Key = std::tuple<std::string, std::uint64_t, std::int64_t>;
  explicit StateCache(std::size_t limit) : limit_(limit) {}

  static Key key(const std::filesystem::path& p, const FileFacts& f) {
    return Key{path_cache_key(p), f.size, f.modified.ticks};
  }
  std::optional<V> find(const Key& k) {
    std::lock_guard lk(mu_);
    if (auto it = map_.find(k); it != map_.end()) return it->second;
    return std::nullopt;
  }
  void store(Key k, const V& v) {
    std::lock_guard lk(mu_);
    if (map_.size() >= limit_) map_.clear();
    map_.insert_or_assign(std::move(k), v);
  }
  std::size_t size() {
    std::lock_guard lk(mu_);
    return map_.size();
  }

 private:
  std::mutex mu_;
  std::map<Key, V> map_;
  std::size_t limit_;
};

}  // namespace brisel::agent_state
