#pragma once
// A keyed cache whose values are computed on the blocking pool, one
// computation per key at a time; the last value computed for a key stays for
// readers. The agent monitor keeps the versions of agent programs in one.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "runtime/blocking_pool.hpp"

namespace brisel::runner {

template <class V>
class BlockingCache : public std::enable_shared_from_this<BlockingCache<V>> {
 public:
  using Compute = std::function<std::optional<V>(const std::string&)>;

  static std::shared_ptr<BlockingCache> create(runtime::BlockingPool& pool, Compute compute) {
    return std::shared_ptr<BlockingCache>(new BlockingCache(pool, std::move(compute)));
  }

  // Starts a computation for `key` unless one is running already; answers
  // whether it started one.
  bool request(const std::string& key) {
    {
      std::lock_guard lk(mu_);
      if (!pending_.insert(key).second) return false;
    }
    auto self = this->shared_from_this();
    pool_.submit([self, key] { self->fill(key); });
    return true;
  }

  std::optional<V> get(const std::string& key) const {
    std::lock_guard lk(mu_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

  bool pending(const std::string& key) const {
    std::lock_guard lk(mu_);
    return pending_.count(key) != 0;
  }

  // Computes outside the lock; nothing (or a computation that fails
  // abruptly) keeps the older value. The pending mark is always cleared.
  void fill(const std::string& key) {
    std::optional<V> v;
    try {
      v = compute_(key);
    } catch (...) {
      v.reset();
    }
    std::lock_guard lk(mu_);
    if (v) values_.insert_or_assign(key, std::move(*v));
    pending_.erase(key);
  }

 private:
  BlockingCache(runtime::BlockingPool& pool, Compute compute) : pool_(pool), compute_(std::move(compute)) {}

  runtime::BlockingPool& pool_;
  Compute compute_;
  mutable std::mutex mu_;
  std::map<std::string, V> values_;
  std::set<std::string> pending_;
};

}  // namespace brisel::runner
