#pragma once
// An asynchronous lock: waiting for it holds no thread. Blocking code that
// already runs off the task run time may take it with lock_blocking.
#include <boost/asio/awaitable.hpp>

#include "runtime/channel.hpp"

namespace brisel::runner {

class AsyncLock {
 public:
  boost::asio::awaitable<void> lock() { co_await gate_.send(1); }
  void lock_blocking() { gate_.send_blocking(1); }
  bool try_lock() { return !gate_.try_send(1).has_value(); }
  void unlock() { gate_.try_recv(); }

 private:
  runtime::Channel<int> gate_{1};
};

}  // namespace brisel::runner
