#pragma once
// Pending asynchronous waits, completed from any thread. Owners keep a
// WaitList under their own mutex; completions are posted to each waiter's
// executor after the lock is released, so no handler runs under a lock.
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/system_executor.hpp>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

namespace brisel::runtime::detail {

namespace asio = boost::asio;

template <class... Args>
class WaitList {
 public:
  using Handler = asio::any_completion_handler<void(Args...)>;

  // Posts the completion to the handler's executor.
  static void complete(Handler h, Args... args) {
    auto ex = asio::prefer(asio::get_associated_executor(h, asio::system_executor()),
                           asio::execution::blocking.never, asio::execution::relationship.fork);
    // The executor may copy the function it runs; a handler cannot be
    // copied, so it travels behind a shared pointer.
    struct Pending {
      Handler h;
      std::tuple<Args...> args;
    };
    auto p = std::make_shared<Pending>(Pending{std::move(h), std::make_tuple(std::move(args)...)});
    ex.execute([p]() {
      auto slot = asio::get_associated_cancellation_slot(p->h);
      if (slot.is_connected()) slot.clear();
      std::apply([&](auto&&... a) { std::move(p->h)(std::move(a)...); }, std::move(p->args));
    });
  }

  // Adds a waiter; call with `mu` held. A cancelled waiter is removed and
  // completed with `cancel_args`. `keep` holds the owner alive while the
  // cancellation slot may still fire.
  void add(Handler h, std::mutex& mu, std::shared_ptr<void> keep, std::tuple<Args...> cancel_args,
           std::int64_t key = 0) {
    std::uint64_t id = ++next_id_;
    auto slot = asio::get_associated_cancellation_slot(h);
    if (slot.is_connected()) {
      slot.assign([this, &mu, keep = std::move(keep), id,
                   cancel_args = std::move(cancel_args)](asio::cancellation_type) mutable {
        std::optional<Handler> got = [&] {
          std::lock_guard lk(mu);
          return take(id);
        }();
        if (got) {
          std::apply([&](auto&&... a) { complete(std::move(*got), std::move(a)...); },
                     std::move(cancel_args));
        }
      });
    }
    entries_.push_back(Entry{id, key, std::move(h)});
  }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  std::optional<Handler> take_front() {
    if (entries_.empty()) return std::nullopt;
    Handler h = std::move(entries_.front().h);
    entries_.pop_front();
    return h;
  }

  // Removes every waiter whose key satisfies `pred`.
  template <class Pred>
  std::deque<Handler> take_where(Pred pred) {
    std::deque<Handler> out;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (pred(it->key)) {
        out.push_back(std::move(it->h));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }

  std::deque<Handler> take_all() {
    std::deque<Handler> out;
    for (auto& e : entries_) out.push_back(std::move(e.h));
    entries_.clear();
    return out;
  }

 private:
  struct Entry {
    std::uint64_t id;
    std::int64_t key;
    Handler h;
  };
  std::optional<Handler> take(std::uint64_t id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->id == id) {
        Handler h = std::move(it->h);
        entries_.erase(it);
        return h;
      }
    }
    return std::nullopt;
  }
  // A list: its erase never move-assigns handlers (any_completion_handler's
  // move assignment is broken in Boost 1.81).
  std::list<Entry> entries_;
  std::uint64_t next_id_ = 0;
};

}  // namespace brisel::runtime::detail
