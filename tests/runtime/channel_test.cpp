#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <thread>

#include "runtime/blocking_pool.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/channel.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/watch.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runtime;
namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

TEST(Channel, BoundedTrySendAndOrder) {
  Channel<int> ch(2);
  EXPECT_FALSE(ch.try_send(1));
  EXPECT_FALSE(ch.try_send(2));
  EXPECT_EQ(ch.try_send(3), SendError::Full);
  EXPECT_EQ(ch.try_recv(), 1);
  EXPECT_EQ(ch.try_recv(), 2);
  EXPECT_EQ(ch.try_recv(), std::nullopt);
  ch.close();
  EXPECT_EQ(ch.try_send(4), SendError::Closed);
}

TEST(Channel, BlockingSenderWaitsForRoomAndAsyncReceiverDrains) {
  asio::io_context io;
  Channel<int> ch(4);
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(ch.send_blocking(i));
    ch.close();
  });
  auto sum = testkit::run(io, [](Channel<int>& c) -> asio::awaitable<long> {
    long s = 0;
    int expect = 0;
    while (auto v = co_await c.recv()) {
      EXPECT_EQ(*v, expect++);
      s += *v;
    }
    co_return s;
  }(ch));
  producer.join();
  EXPECT_EQ(sum, 999L * 1000 / 2);
}

TEST(Channel, AsyncSendWaitsAndCloseWakesEveryone) {
  asio::io_context io;
  Channel<std::unique_ptr<int>> ch(1);
  auto r = testkit::run(io, [](Channel<std::unique_ptr<int>>& c) -> asio::awaitable<int> {
    co_await c.send(std::make_unique<int>(1));
    // The second send waits until the receiver below makes room.
    auto ex = co_await asio::this_coro::executor;
    auto sent = asio::co_spawn(ex, c.send(std::make_unique<int>(2)), asio::use_awaitable);
    auto a = co_await c.recv();
    co_await std::move(sent);
    auto b = co_await c.recv();
    c.close();
    auto end = co_await c.recv();
    co_return **a + **b + (end ? 100 : 0);
  }(ch));
  EXPECT_EQ(r, 3);
}

TEST(Channel, ReceiveCancelledByTimerLosesNothing) {
  asio::io_context io;
  VirtualClock clock;
  Channel<int> ch(8);
  std::thread t;
  auto out = testkit::run(io, [](Channel<int>& c, VirtualClock& clk) -> asio::awaitable<int> {
    clk.advance(std::chrono::seconds(0));
    auto timer = [&]() -> asio::awaitable<bool> {
      auto fut = clk.sleep_for(std::chrono::seconds(1));
      co_return co_await std::move(fut);
    };
    auto ex = co_await asio::this_coro::executor;
    asio::post(ex, [&] { clk.advance(std::chrono::seconds(2)); });
    auto first = co_await (c.recv() || timer());
    EXPECT_EQ(first.index(), 1u);
    c.try_send(9);
    auto second = co_await c.recv();
    co_return *second;
  }(ch, clock));
  EXPECT_EQ(out, 9);
}

TEST(Oneshot, ValueOrDroppedSender) {
  asio::io_context io;
  {
    auto [tx, rx] = oneshot<int>();
    std::thread th([tx = std::move(tx)]() mutable { tx.send(5); });
    EXPECT_EQ(testkit::run(io, rx.wait()), 5);
    th.join();
  }
  {
    auto [tx, rx] = oneshot<int>();
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.wait_blocking(), std::nullopt);
  }
}

TEST(Watch, WaitersSeeNewVersion) {
  asio::io_context io;
  Watch<std::string> w("a");
  auto v0 = w.version();
  std::thread th([&] { w.set("b"); });
  auto v1 = testkit::run(io, w.changed(v0));
  th.join();
  EXPECT_GT(v1, v0);
  EXPECT_EQ(w.get(), "b");
  EXPECT_FALSE(w.modify([](std::string&) { return false; }));
  EXPECT_EQ(w.version(), v1);
}

TEST(Broadcast, SlowSubscriberLearnsLagCount) {
  asio::io_context io;
  Broadcast<int> b(4);
  auto fast = b.subscribe();
  auto slow = b.subscribe();
  for (int i = 0; i < 10; ++i) {
    b.send(i);
    auto got = fast.try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(std::get<int>(*got), i);
  }
  auto first = testkit::run(io, slow.recv());
  ASSERT_TRUE(std::holds_alternative<Lagged>(first));
  EXPECT_EQ(std::get<Lagged>(first).missed, 6u);
  EXPECT_EQ(std::get<int>(*slow.try_recv()), 6);
  b.close();
  for (int i = 7; i < 10; ++i) EXPECT_EQ(std::get<int>(*slow.try_recv()), i);
  EXPECT_TRUE(std::holds_alternative<Closed>(testkit::run(io, slow.recv())));
}

TEST(BlockingPool, DeadlineGivesTimedOutWhileJobRunsOn) {
  asio::io_context io;
  VirtualClock clock;
  BlockingPool pool(2);
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  auto res = testkit::run(io, [](BlockingPool& p, VirtualClock& c, std::atomic<bool>& rel,
                                 std::atomic<bool>& fin) -> asio::awaitable<Result<int, PoolError>> {
    auto ex = co_await asio::this_coro::executor;
    asio::post(ex, [&c] { c.advance(std::chrono::seconds(10)); });
    co_return co_await p.run_until(c, c.now() + std::chrono::seconds(5), [&] {
      while (!rel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      fin = true;
      return 1;
    });
  }(pool, clock, release, finished));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), PoolError::TimedOut);
  release = true;
  EXPECT_TRUE(testkit::wait_until([&] { return finished.load(); }));
  EXPECT_EQ(testkit::run(io, pool.run([] { return 41 + 1; })), 42);
  EXPECT_THROW(testkit::run(io, pool.run([]() -> int { throw std::runtime_error("x"); })),
               std::runtime_error);
}

// At the end of the program the pool lets its running jobs end and runs no
// new one: a job handed in after close fails as if it had thrown, so that
// its caller goes on to its own end.
TEST(BlockingPool, CloseWaitsForRunningJobsAndRefusesNewOnes) {
  asio::io_context io;
  BlockingPool pool(2);
  std::atomic<bool> release{false}, started{false}, ended{false}, late_ran{false};
  pool.submit([&] {
    started = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ended = true;
  });
  ASSERT_TRUE(testkit::wait_until([&] { return started.load(); }));
  // The job cannot end while it is held, so the wait runs out.
  EXPECT_FALSE(pool.close(std::chrono::milliseconds(20)));
  EXPECT_FALSE(pool.submit([&] { late_ran = true; }));
  try {
    testkit::run(io, pool.run([&] { late_ran = true; }));
    ADD_FAILURE() << "a job after close was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), BlockingPool::kClosedText);
  }
  release = true;
  EXPECT_TRUE(pool.close(std::chrono::seconds(60)));
  EXPECT_TRUE(ended.load());
  EXPECT_FALSE(late_ran.load());
}
