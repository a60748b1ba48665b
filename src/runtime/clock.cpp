#include "runtime/clock.hpp"

#include "runtime/wait_list.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <thread>

namespace brisel::runtime {

namespace asio = boost::asio;

namespace {

class RealClock : public Clock {
 public:
  steady_point now() const override { return std::chrono::steady_clock::now(); }
  wall_point wall_now() const override { return std::chrono::system_clock::now(); }
  asio::awaitable<bool> sleep_until(steady_point deadline) override {
    asio::steady_timer t(co_await asio::this_coro::executor, deadline);
    boost::system::error_code ec;
    co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }
  void sleep_blocking(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& system_clock() {
  // Never destroyed: detached program threads may still read it while the
  // process exits.
  static auto* c = new RealClock;
  return *c;
}

struct VirtualClock::State {
  std::mutex mu;
  steady_point now;
  wall_point wall;
  detail::WaitList<bool> waiters;  // keyed by deadline in ns
};

VirtualClock::VirtualClock() : VirtualClock(wall_point(std::chrono::seconds(1'700'000'000))) {}
VirtualClock::VirtualClock(wall_point wall_start) : st_(std::make_shared<State>()) {
  st_->now = steady_point(std::chrono::hours(1));
  st_->wall = wall_start;
}

Clock::steady_point VirtualClock::now() const {
  std::lock_guard lk(st_->mu);
  return st_->now;
}

Clock::wall_point VirtualClock::wall_now() const {
  std::lock_guard lk(st_->mu);
  return st_->wall;
}

asio::awaitable<bool> VirtualClock::sleep_until(steady_point deadline) {
  auto st = st_;
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
      [st, deadline](auto handler) {
        std::unique_lock lk(st->mu);
        if (st->now >= deadline) {
          lk.unlock();
          detail::WaitList<bool>::complete_now(std::move(handler), true);
          return;
        }
        st->waiters.add(std::move(handler), st->mu, st, std::make_tuple(false),
                        deadline.time_since_epoch().count());
      },
      asio::use_awaitable);
}

void VirtualClock::sleep_blocking(std::chrono::nanoseconds) {
  // Blocking sleepers on a virtual clock only yield: the test moves time.
  std::this_thread::yield();
}

void VirtualClock::advance(std::chrono::nanoseconds d) {
  std::deque<detail::WaitList<bool>::Waiter> due;
  {
    std::lock_guard lk(st_->mu);
    st_->now += d;
    st_->wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    auto now = st_->now.time_since_epoch().count();
    due = st_->waiters.take_where([now](std::int64_t k) { return k <= now; });
  }
  for (auto& h : due) detail::WaitList<bool>::complete(std::move(h), true);
}

void VirtualClock::set_wall(wall_point w) {
  std::lock_guard lk(st_->mu);
  st_->wall = w;
}

std::size_t VirtualClock::waiters() const {
  std::lock_guard lk(st_->mu);
  return st_->waiters.size();
}

std::uint64_t to_unix_ms(Clock::wall_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  if (ns <= 0) return 1;
  std::uint64_t ms = static_cast<std::uint64_t>(ns) / 1'000'000;
  return ms == 0 ? 1 : ms;
}

std::uint64_t now_ms(const Clock& clock) { return to_unix_ms(clock.wall_now()); }

}  // namespace brisel::runtime
