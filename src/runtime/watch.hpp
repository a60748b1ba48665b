#pragma once
// A watch cell: one current value with a version; readers wait for a
// version newer than the one they saw.
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>

#include "runtime/wait_list.hpp"

namespace brisel::runtime {

template <class T>
class Watch {
 public:
  explicit Watch(T initial) : st_(std::make_shared<State>()) { st_->value = std::move(initial); }

  T get() const {
    std::lock_guard lk(st_->mu);
    return st_->value;
  }
  std::uint64_t version() const {
    std::lock_guard lk(st_->mu);
    return st_->version;
  }
  // Replaces the value and wakes waiters.
  void set(T v) {
    modify([&](T& cur) {
      cur = std::move(v);
      return true;
    });
  }
  // Applies `fn`; wakes waiters only when it answers true.
  template <class Fn>
  bool modify(Fn fn) {
    std::deque<typename List::Waiter> hs;
    std::uint64_t ver;
    {
      std::lock_guard lk(st_->mu);
      if (!fn(st_->value)) return false;
      ver = ++st_->version;
      hs = st_->waiters.take_all();
    }
    for (auto& h : hs) List::complete(std::move(h), boost::system::error_code{}, ver);
    return true;
  }
  // Waits until the version is above `seen`; answers the new version.
  boost::asio::awaitable<std::uint64_t> changed(std::uint64_t seen) {
    auto st = st_;
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                   void(boost::system::error_code, std::uint64_t)>(
        [st, seen](auto handler) {
          std::unique_lock lk(st->mu);
          if (st->version > seen) {
            auto v = st->version;
            lk.unlock();
            List::complete_now(std::move(handler), boost::system::error_code{}, v);
            return;
          }
          st->waiters.add(std::move(handler), st->mu, st,
                          std::make_tuple(boost::system::error_code(boost::asio::error::operation_aborted),
                                          std::uint64_t{0}));
        },
        boost::asio::use_awaitable);
  }

 private:
  using List = detail::WaitList<boost::system::error_code, std::uint64_t>;
  struct State {
    std::mutex mu;
    T value{};
    std::uint64_t version = 0;
    List waiters;
  };
  std::shared_ptr<State> st_;
};

}  // namespace brisel::runtime
