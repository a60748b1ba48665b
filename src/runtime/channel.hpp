#pragma once
// A bounded multi-producer channel. Coroutines receive and send
// asynchronously; OS threads (the pty reader, control threads) use the
// blocking forms. Closing wakes everyone: receivers drain what is queued,
// then see the end; senders fail.
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/wait_list.hpp"

namespace brisel::runtime {

enum class SendError { Full, Closed };

template <class T>
class Channel {
 public:
  explicit Channel(std::size_t capacity) : st_(std::make_shared<State>()) {
    st_->capacity = capacity == 0 ? 1 : capacity;
  }

  std::size_t capacity() const { return st_->capacity; }
  std::size_t size() const {
    std::lock_guard lk(st_->mu);
    return st_->items.size();
  }
  bool closed() const {
    std::lock_guard lk(st_->mu);
    return st_->closed;
  }

  // Queues the value when there is room; the value is left untouched otherwise.
  std::optional<SendError> try_send(T& value) {
    std::unique_lock lk(st_->mu);
    if (st_->closed) return SendError::Closed;
    if (auto h = st_->receivers.take_front()) {
      lk.unlock();
      RecvList::complete(std::move(*h), boost::system::error_code{}, std::optional<T>(std::move(value)));
      return std::nullopt;
    }
    if (st_->items.size() >= st_->capacity) return SendError::Full;
    st_->items.push_back(std::move(value));
    lk.unlock();
    st_->not_empty.notify_one();
    return std::nullopt;
  }
  std::optional<SendError> try_send(T&& value) { return try_send(value); }

  // Blocks the calling thread until there is room; false once closed.
  bool send_blocking(T value) {
    std::unique_lock lk(st_->mu);
    for (;;) {
      if (st_->closed) return false;
      if (auto h = st_->receivers.take_front()) {
        lk.unlock();
        RecvList::complete(std::move(*h), boost::system::error_code{}, std::optional<T>(std::move(value)));
        return true;
      }
      if (st_->items.size() < st_->capacity) {
        st_->items.push_back(std::move(value));
        lk.unlock();
        st_->not_empty.notify_one();
        return true;
      }
      st_->not_full.wait(lk);
    }
  }

  // Waits for room; false once closed.
  boost::asio::awaitable<bool> send(T value) {
    for (;;) {
      auto r = try_send(value);
      if (!r) co_return true;
      if (*r == SendError::Closed) co_return false;
      co_await wait_for_room();
    }
  }

  // The next value, or none once the channel is closed and drained.
  boost::asio::awaitable<std::optional<T>> recv() {
    auto st = st_;
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                   void(boost::system::error_code, std::optional<T>)>(
        [st](auto handler) {
          std::unique_lock lk(st->mu);
          if (!st->items.empty() || st->closed) {
            std::optional<T> v;
            if (!st->items.empty()) {
              v = std::move(st->items.front());
              st->items.pop_front();
            }
            auto room = st->senders.take_front();
            lk.unlock();
            st->not_full.notify_one();
            if (room) RoomList::complete(std::move(*room), boost::system::error_code{});
            RecvList::complete_now(std::move(handler), boost::system::error_code{}, std::move(v));
            return;
          }
          st->receivers.add(std::move(handler), st->mu, st,
                            std::make_tuple(boost::system::error_code(boost::asio::error::operation_aborted),
                                            std::optional<T>{}));
        },
        boost::asio::use_awaitable);
  }

  std::optional<T> try_recv() {
    std::unique_lock lk(st_->mu);
    if (st_->items.empty()) return std::nullopt;
    T v = std::move(st_->items.front());
    st_->items.pop_front();
    auto room = st_->senders.take_front();
    lk.unlock();
    st_->not_full.notify_one();
    if (room) RoomList::complete(std::move(*room), boost::system::error_code{});
    return v;
  }

  // Blocks until a value comes, the channel closes (none), or the timeout
  // passes (none; check closed() to tell them apart).
  std::optional<T> recv_blocking(std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    std::unique_lock lk(st_->mu);
    auto ready = [&] { return !st_->items.empty() || st_->closed; };
    if (timeout) {
      if (!st_->not_empty.wait_for(lk, *timeout, ready)) return std::nullopt;
    } else {
      st_->not_empty.wait(lk, ready);
    }
    if (st_->items.empty()) return std::nullopt;
    T v = std::move(st_->items.front());
    st_->items.pop_front();
    auto room = st_->senders.take_front();
    lk.unlock();
    st_->not_full.notify_one();
    if (room) RoomList::complete(std::move(*room), boost::system::error_code{});
    return v;
  }

  void close() {
    std::deque<typename RecvList::Waiter> rs;
    std::deque<typename RoomList::Waiter> ss;
    {
      std::lock_guard lk(st_->mu);
      if (st_->closed) return;
      st_->closed = true;
      rs = st_->receivers.take_all();
      ss = st_->senders.take_all();
    }
    st_->not_empty.notify_all();
    st_->not_full.notify_all();
    for (auto& h : rs) RecvList::complete(std::move(h), boost::system::error_code{}, std::optional<T>{});
    for (auto& h : ss) RoomList::complete(std::move(h), boost::system::error_code{});
  }

 private:
  using RecvList = detail::WaitList<boost::system::error_code, std::optional<T>>;
  using RoomList = detail::WaitList<boost::system::error_code>;
  struct State {
    std::mutex mu;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> items;
    std::size_t capacity = 1;
    bool closed = false;
    RecvList receivers;
    RoomList senders;
  };

  boost::asio::awaitable<void> wait_for_room() {
    auto st = st_;
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                         void(boost::system::error_code)>(
        [st](auto handler) {
          std::unique_lock lk(st->mu);
          if (st->closed || st->items.size() < st->capacity) {
            lk.unlock();
            RoomList::complete_now(std::move(handler), boost::system::error_code{});
            return;
          }
          st->senders.add(std::move(handler), st->mu, st,
                          std::make_tuple(boost::system::error_code(boost::asio::error::operation_aborted)));
        },
        boost::asio::use_awaitable);
  }

  std::shared_ptr<State> st_;
};

}  // namespace brisel::runtime
