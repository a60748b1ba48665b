#pragma once
// Injectable clocks. Production code takes a Clock& and never reads the
// system clocks directly, so that tests can run timers on a VirtualClock.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace brisel::runtime {

class Clock {
 public:
  using steady_point = std::chrono::steady_clock::time_point;
  using wall_point = std::chrono::system_clock::time_point;
  virtual ~Clock() = default;
  virtual steady_point now() const = 0;
  virtual wall_point wall_now() const = 0;
  // Completes when now() >= deadline; true when it fired, false when the
  // wait was cancelled (for example by an awaitable operator `||`).
  virtual boost::asio::awaitable<bool> sleep_until(steady_point deadline) = 0;
  boost::asio::awaitable<bool> sleep_for(std::chrono::nanoseconds d) {
    return sleep_until(now() + d);
  }
  // Blocking wait for OS threads.
  virtual void sleep_blocking(std::chrono::nanoseconds d) = 0;
};

// The process's real clocks.
Clock& system_clock();

// A clock that only moves when the test advances it. Waiters complete on
// their own executors once their deadline is reached.
class VirtualClock : public Clock {
 public:
  VirtualClock();
  explicit VirtualClock(wall_point wall_start);
  steady_point now() const override;
  wall_point wall_now() const override;
  boost::asio::awaitable<bool> sleep_until(steady_point deadline) override;
  void sleep_blocking(std::chrono::nanoseconds d) override;
  // Moves both clocks forward and wakes every waiter whose deadline passed.
  void advance(std::chrono::nanoseconds d);
  void set_wall(wall_point w);
  // Number of coroutines waiting on this clock (lets tests wait until a task
  // has armed its timer before advancing).
  std::size_t waiters() const;

  struct State;

 private:
  std::shared_ptr<State> st_;
};

// Milliseconds since 1970 on the wall clock; never 0.
std::uint64_t now_ms(const Clock& clock = system_clock());
std::uint64_t to_unix_ms(Clock::wall_point t);

}  // namespace brisel::runtime
