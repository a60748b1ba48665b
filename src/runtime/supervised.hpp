#pragma once
// The wrapper of every long-lived task: a task that fails with an escaping
// exception leaves one error line naming it, then the failure goes on to
// whoever awaits the task. Nothing restarts it. A task cancelled by its
// owner (a connection's close, a shutdown) has not failed: that end is
// noted at debug level only, and still passed on.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::runtime {

// Text of a failure: a thrown text (std::string, const char*) or an
// exception's what(); anything else reads "a panic with no text".
std::string panic_message(const std::exception_ptr& e);

// Emits "a long-running task panicked; what it served has stopped".
void log_task_panic(std::string_view task, std::string_view panic);

// Whether a failure is a wait cut short by cancellation.
bool is_cancellation(const std::exception_ptr& e);

// The task-panic event, or a debug line for a cancellation.
void log_task_end(std::string_view task, const std::exception_ptr& e);

template <class T>
boost::asio::awaitable<T> supervised_task(std::string_view name, boost::asio::awaitable<T> task) {
  std::string owned(name);
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    try {
      co_await std::move(task);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      log_task_end(owned, failure);
      std::rethrow_exception(failure);
    }
  } else {
    std::optional<T> out;
    try {
      out.emplace(co_await std::move(task));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      log_task_end(owned, failure);
      std::rethrow_exception(failure);
    }
    co_return std::move(*out);
  }
}

// Spawns a supervised task whose end nobody awaits.
template <class Executor, class T>
void spawn_supervised(const Executor& ex, std::string_view name, boost::asio::awaitable<T> task) {
  boost::asio::co_spawn(ex, supervised_task(name, std::move(task)), [](std::exception_ptr, auto&&...) {});
}
template <class Executor>
void spawn_supervised(const Executor& ex, std::string_view name, boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(ex, supervised_task(name, std::move(task)), [](std::exception_ptr) {});
}

}  // namespace brisel::runtime
