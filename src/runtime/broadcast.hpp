#pragma once
// A broadcast channel with a fixed number of slots. Each subscriber reads
// every value in order; one that falls more than the capacity behind learns
// how many it missed (the lag count) and continues with the oldest kept.
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <variant>

#include "runtime/wait_list.hpp"

namespace brisel::runtime {

struct Lagged {
  std::uint64_t missed;
};
struct Closed {};

template <class T>
class Broadcast {
  using List = detail::WaitList<boost::system::error_code>;
  struct State {
    std::mutex mu;
    std::deque<T> slots;
    std::uint64_t first_seq = 0;  // sequence of slots.front()
    std::size_t capacity;
    bool closed = false;
    List waiters;
  };

 public:
  using Item = std::variant<T, Lagged, Closed>;

  class Subscriber {
   public:
    Subscriber(std::shared_ptr<State> st, std::uint64_t next) : st_(std::move(st)), next_(next) {}
    // The next value, a lag notice, or the end.
    boost::asio::awaitable<Item> recv() {
      for (;;) {
        if (auto v = try_recv()) co_return std::move(*v);
        co_await wait_for_more();
      }
    }
    // Not a coroutine: g++ 12 destroys a lambda temporary inside a co_await
    // expression twice, which dropped the state's count early.
    boost::asio::awaitable<void> wait_for_more() {
      auto st = st_;
      auto next = next_;
      return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(boost::system::error_code)>(
            [st, next](auto handler) {
              std::unique_lock lk(st->mu);
              if (st->closed || st->first_seq + st->slots.size() > next) {
                lk.unlock();
                List::complete_now(std::move(handler), boost::system::error_code{});
                return;
              }
              st->waiters.add(std::move(handler), st->mu, st,
                              std::make_tuple(boost::system::error_code(boost::asio::error::operation_aborted)));
            },
            boost::asio::use_awaitable);
    }
    std::optional<Item> try_recv() {
      std::lock_guard lk(st_->mu);
      if (next_ < st_->first_seq) {
        Lagged l{st_->first_seq - next_};
        next_ = st_->first_seq;
        return Item(l);
      }
      auto idx = next_ - st_->first_seq;
      if (idx < st_->slots.size()) {
        ++next_;
        return Item(st_->slots[idx]);
      }
      if (st_->closed) return Item(Closed{});
      return std::nullopt;
    }

   private:
    std::shared_ptr<State> st_;
    std::uint64_t next_;
  };

  explicit Broadcast(std::size_t capacity) : st_(std::make_shared<State>()) {
    st_->capacity = capacity == 0 ? 1 : capacity;
  }
  Subscriber subscribe() {
    std::lock_guard lk(st_->mu);
    return Subscriber(st_, st_->first_seq + st_->slots.size());
  }
  void send(T v) {
    std::deque<List::Waiter> hs;
    {
      std::lock_guard lk(st_->mu);
      if (st_->closed) return;
      st_->slots.push_back(std::move(v));
      if (st_->slots.size() > st_->capacity) {
        st_->slots.pop_front();
        ++st_->first_seq;
      }
      hs = st_->waiters.take_all();
    }
    for (auto& h : hs) List::complete(std::move(h), boost::system::error_code{});
  }
  void close() {
    std::deque<List::Waiter> hs;
    {
      std::lock_guard lk(st_->mu);
      st_->closed = true;
      hs = st_->waiters.take_all();
    }
    for (auto& h : hs) List::complete(std::move(h), boost::system::error_code{});
  }

 private:
  std::shared_ptr<State> st_;
};

}  // namespace brisel::runtime
