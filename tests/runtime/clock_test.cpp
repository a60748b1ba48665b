#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "runtime/clock.hpp"
#include "runtime/thread.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
namespace asio = boost::asio;

TEST(VirtualClock, SleepersWakeOnlyWhenTimeReachesThem) {
  asio::io_context io;
  runtime::VirtualClock clock;
  std::vector<int> woke;
  for (int s : {3, 1, 2}) {
    asio::co_spawn(io, [](runtime::VirtualClock& c, int s, std::vector<int>& w) -> asio::awaitable<void> {
      if (co_await c.sleep_for(std::chrono::seconds(s))) w.push_back(s);
    }(clock, s, woke), asio::detached);
  }
  io.poll();
  EXPECT_EQ(clock.waiters(), 3u);
  clock.advance(std::chrono::milliseconds(1500));
  io.poll();
  EXPECT_EQ(woke, std::vector<int>{1});
  clock.advance(std::chrono::seconds(2));
  io.poll();
  std::sort(woke.begin(), woke.end());
  EXPECT_EQ(woke, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(clock.waiters(), 0u);
}

TEST(Threads, NamesAreCutToFifteen) {
  EXPECT_EQ(runtime::os_thread_name("brisel-pty-reader"), "brisel-pty-read");
  std::string seen;
  auto t = runtime::spawn_named_thread("pty-control", [&] { seen = runtime::current_thread_name(); });
  t.join();
  EXPECT_EQ(seen, "pty-control");
}
