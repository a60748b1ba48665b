#pragma once
// A one-shot slot: one value, sent once, awaited (or waited for) once.
// Dropping the sender without sending wakes the receiver with none.
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/wait_list.hpp"

namespace brisel::runtime {

template <class T>
class OneshotReceiver;

template <class T>
struct OneshotState {
  using List = detail::WaitList<boost::system::error_code, std::optional<T>>;
  std::mutex mu;
  std::condition_variable cv;
  std::optional<T> value;
  bool done = false;  // a value was sent or the sender dropped
  List waiters;

  void finish(std::optional<T> v) {
    std::deque<typename List::Waiter> hs;
    {
      std::lock_guard lk(mu);
      if (done) return;
      done = true;
      hs = waiters.take_all();
      if (hs.empty()) value = std::move(v);
    }
    cv.notify_all();
    if (!hs.empty()) List::complete(std::move(hs.front()), boost::system::error_code{}, std::move(v));
  }
};

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<OneshotState<T>> st) : st_(std::move(st)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& o) noexcept {
    if (this != &o) {
      drop();
      st_ = std::move(o.st_);
    }
    return *this;
  }
  ~OneshotSender() { drop(); }
  void send(T v) {
    if (auto st = std::exchange(st_, nullptr)) st->finish(std::move(v));
  }
  bool sent() const { return st_ == nullptr; }

 private:
  void drop() {
    if (auto st = std::exchange(st_, nullptr)) st->finish(std::nullopt);
  }
  std::shared_ptr<OneshotState<T>> st_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<OneshotState<T>> st) : st_(std::move(st)) {}

  // The value, or none when the sender went away without sending.
  boost::asio::awaitable<std::optional<T>> wait() {
    auto st = st_;
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                   void(boost::system::error_code, std::optional<T>)>(
        [st](auto handler) {
          std::unique_lock lk(st->mu);
          if (st->done) {
            auto v = std::move(st->value);
            st->value.reset();
            lk.unlock();
            OneshotState<T>::List::complete_now(std::move(handler), boost::system::error_code{}, std::move(v));
            return;
          }
          st->waiters.add(std::move(handler), st->mu, st,
                          std::make_tuple(boost::system::error_code(boost::asio::error::operation_aborted),
                                          std::optional<T>{}));
        },
        boost::asio::use_awaitable);
  }

  std::optional<T> wait_blocking(std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    std::unique_lock lk(st_->mu);
    if (timeout) {
      if (!st_->cv.wait_for(lk, *timeout, [&] { return st_->done; })) return std::nullopt;
    } else {
      st_->cv.wait(lk, [&] { return st_->done; });
    }
    auto v = std::move(st_->value);
    st_->value.reset();
    return v;
  }

  bool ready() const {
    std::lock_guard lk(st_->mu);
    return st_->done;
  }

 private:
  std::shared_ptr<OneshotState<T>> st_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto st = std::make_shared<OneshotState<T>>();
  return {OneshotSender<T>(st), OneshotReceiver<T>(st)};
}

}  // namespace brisel::runtime
