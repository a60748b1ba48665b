#pragma once
// A pool of OS threads for blocking work (file system, processes). A caller
// awaits the job with a deadline; past it the caller gets TimedOut while the
// job runs on to its end on its thread.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "runtime/clock.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"

namespace brisel::runtime {

enum class PoolError { TimedOut, Failed };

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads = 16);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `fn` on a pool thread and hands its value back; an exception from
  // `fn` is rethrown in the caller.
  template <class Fn, class T = std::invoke_result_t<Fn>>
  boost::asio::awaitable<T> run(Fn fn) {
    auto [tx, rx] = oneshot<Outcome<T>>();
    post(std::move(fn), std::move(tx));
    auto got = co_await rx.wait();
    co_return unwrap(std::move(*got));
  }

  // Same with a deadline on `clock`; TimedOut once it passes first.
  template <class Fn, class T = std::invoke_result_t<Fn>>
  boost::asio::awaitable<Result<T, PoolError>> run_until(Clock& clock, Clock::steady_point deadline,
                                                         Fn fn) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto [tx, rx] = oneshot<Outcome<T>>();
    post(std::move(fn), std::move(tx));
    auto which = co_await (rx.wait() || clock.sleep_until(deadline));
    if (which.index() == 1) co_return err(PoolError::TimedOut);
    auto got = std::move(std::get<0>(which));
    if (!got) co_return err(PoolError::Failed);
    co_return unwrap(std::move(*got));
  }

  // Plain submission with no answer; false, with the job not run, once the
  // pool is closed.
  bool submit(std::function<void()> job);

  // For the end of the program: runs no new job from here on (its caller
  // gets the failure kClosedText, as from a job that threw) and waits up to
  // `limit` for the running ones, so that none is at work while the
  // program's loop stops and its exit tears things down. False when some
  // still run then.
  bool close(std::chrono::steady_clock::duration limit);
  static constexpr const char* kClosedText = "the program is ending";

 private:
  template <class T>
  struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, char, T>> value;
    std::exception_ptr failure;
  };
  template <class T>
  static T unwrap(Outcome<T> o) {
    if (o.failure) std::rethrow_exception(o.failure);
    if constexpr (std::is_void_v<T>) {
      return;
    } else {
      return std::move(*o.value);
    }
  }
  template <class Fn, class T>
  void post(Fn fn, OneshotSender<Outcome<T>> tx) {
    auto shared_tx = std::make_shared<OneshotSender<Outcome<T>>>(std::move(tx));
    const bool taken = submit([fn = std::move(fn), shared_tx]() mutable {
      Outcome<T> o;
      try {
        if constexpr (std::is_void_v<T>) {
          fn();
          o.value = 'x';
        } else {
          o.value = fn();
        }
      } catch (...) {
        o.failure = std::current_exception();
      }
      shared_tx->send(std::move(o));
    });
    if (!taken) {
      Outcome<T> o;
      o.failure = std::make_exception_ptr(std::runtime_error(kClosedText));
      shared_tx->send(std::move(o));
    }
  }

  void job_ended();

  std::mutex mu_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  bool closed_ = false;
  boost::asio::thread_pool pool_;
};

}  // namespace brisel::runtime
