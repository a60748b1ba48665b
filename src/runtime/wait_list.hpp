#pragma once
// Pending asynchronous waits, completed from any thread. Owners keep a
// WaitList under their own mutex; completions are posted to each waiter's
// executor after the lock is released, so no handler runs under a lock and
// no completion runs inline inside the code that caused it.
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/post.hpp>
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
  // A waiting handler with its executor, which also holds work on it so that
  // an io_context does not run out of work while a coroutine waits here.
  struct Waiter {
    Handler h;
    asio::any_io_executor ex;
    asio::any_io_executor work;
  };

  template <class H>
  static Waiter make_waiter(H&& h) {
    asio::any_io_executor ex = asio::get_associated_executor(h, asio::system_executor());
    asio::any_io_executor work = asio::prefer(ex, asio::execution::outstanding_work.tracked);
    return Waiter{Handler(std::forward<H>(h)), std::move(ex), std::move(work)};
  }

  // Posts the completion of a waiter.
  static void complete(Waiter w, Args... args) {
    struct Pending {
      Waiter w;
      std::tuple<Args...> args;
    };
    // Handlers cannot be copied and post may copy its function: share it.
    auto p = std::make_shared<Pending>(Pending{std::move(w), std::make_tuple(std::move(args)...)});
    auto ex = p->w.ex;
    asio::post(ex, [p]() {
      auto slot = asio::get_associated_cancellation_slot(p->w.h);
      if (slot.is_connected()) slot.clear();
      std::apply([&](auto&&... a) { std::move(p->w.h)(std::move(a)...); }, std::move(p->args));
    });
  }

  // Posts the completion of a handler that never waited.
  template <class H>
  static void complete_now(H&& h, Args... args) {
    complete(make_waiter(std::forward<H>(h)), std::move(args)...);
  }

  // Adds a waiter; call with `mu` held. A cancelled waiter is removed and
  // completed with `cancel_args`. `keep` holds the owner alive while the
  // cancellation slot may still fire.
  template <class H>
  void add(H&& h, std::mutex& mu, std::shared_ptr<void> keep, std::tuple<Args...> cancel_args,
           std::int64_t key = 0) {
    std::uint64_t id = ++next_id_;
    Waiter w = make_waiter(std::forward<H>(h));
    // The type-erased handler takes over the original slot; ours goes on the
    // slot it exposes, which it forwards cancellation to.
    auto slot = asio::get_associated_cancellation_slot(w.h);
    if (slot.is_connected()) {
      slot.assign([this, &mu, keep = std::move(keep), id,
                   cancel_args = std::move(cancel_args)](asio::cancellation_type) mutable {
        std::optional<Waiter> got = [&] {
          std::lock_guard lk(mu);
          return take(id);
        }();
        if (got) {
          std::apply([&](auto&&... a) { complete(std::move(*got), std::move(a)...); },
                     std::move(cancel_args));
        }
      });
    }
    entries_.push_back(Entry{id, key, std::move(w)});
  }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  std::optional<Waiter> take_front() {
    if (entries_.empty()) return std::nullopt;
    std::optional<Waiter> w(std::move(entries_.front().w));
    entries_.pop_front();
    return w;
  }

  // Removes every waiter whose key satisfies `pred`.
  template <class Pred>
  std::deque<Waiter> take_where(Pred pred) {
    std::deque<Waiter> out;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (pred(it->key)) {
        out.push_back(std::move(it->w));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }

  std::deque<Waiter> take_all() {
    std::deque<Waiter> out;
    for (auto& e : entries_) out.push_back(std::move(e.w));
    entries_.clear();
    return out;
  }

 private:
  struct Entry {
    std::uint64_t id;
    std::int64_t key;
    Waiter w;
  };
  std::optional<Waiter> take(std::uint64_t id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->id == id) {
        std::optional<Waiter> w(std::move(it->w));
        entries_.erase(it);
        return w;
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
