#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "runtime/channel.hpp"
#include "runtime/clock.hpp"
#include "runtime/supervised.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
namespace asio = boost::asio;

namespace {
asio::awaitable<int> ok_task() { co_return 7; }
asio::awaitable<int> throwing(int kind) {
  if (kind == 0) throw std::runtime_error("formatted 42");
  if (kind == 1) throw "fixed text";
  if (kind == 2) throw 5;
  co_return 0;
}
}  // namespace

TEST(Supervised, NormalEndLogsNothingAndPassesOutput) {
  testkit::LogCapture cap;
  asio::io_context io;
  EXPECT_EQ(testkit::run(io, runtime::supervised_task("t", ok_task())), 7);
  EXPECT_TRUE(cap.lines().empty());
}

TEST(Supervised, PanicLoggedOnceWithTextAndRethrown) {
  struct Case {
    int kind;
    const char* expect;
  } cases[] = {{0, "panic=formatted 42"}, {1, "panic=fixed text"}, {2, "panic=a panic with no text"}};
  for (auto& c : cases) {
    testkit::LogCapture cap;
    asio::io_context io;
    EXPECT_ANY_THROW(testkit::run(io, runtime::supervised_task("session pty", throwing(c.kind))));
    ASSERT_EQ(cap.lines().size(), 1u);
    auto line = cap.lines()[0];
    EXPECT_NE(line.find(" ERROR brisel_config_common::logging: a long-running task panicked; what it "
                        "served has stopped task=\"session pty\" "),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(c.expect), std::string::npos) << line;
  }
}

TEST(Supervised, FilterOffLogsNothingButStillFails) {
  testkit::LogCapture cap("off");
  asio::io_context io;
  EXPECT_ANY_THROW(testkit::run(io, runtime::supervised_task("x", throwing(0))));
  EXPECT_TRUE(cap.lines().empty());
}

TEST(Supervised, OtherTasksRunOnAfterOneFails) {
  testkit::LogCapture cap;
  asio::io_context io;
  runtime::VirtualClock clock;
  int ticks = 0;
  runtime::spawn_supervised(io.get_executor(), "bad", throwing(0));
  runtime::spawn_supervised(io.get_executor(), "good", [](runtime::VirtualClock& c, int& n) -> asio::awaitable<void> {
    for (int i = 0; i < 3; ++i) {
      co_await c.sleep_for(std::chrono::seconds(1));
      ++n;
    }
  }(clock, ticks));
  for (int i = 0; i < 3; ++i) {
    testkit::wait_until([&] {
      io.poll();
      return clock.waiters() == 1;
    });
    clock.advance(std::chrono::seconds(1));
  }
  testkit::wait_until([&] {
    io.poll();
    return ticks == 3;
  });
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(cap.count("task=\"bad\""), 1u);
}

// A connection's close cancels its writer while it waits: that is the task's
// normal end, noted at debug level, never the panic line; a real failure
// is still one.
TEST(Supervised, CancellationIsNotAPanic) {
  testkit::LogCapture cap;
  asio::io_context io;
  auto queue = std::make_shared<runtime::Channel<int>>(1);
  asio::cancellation_signal sig;
  bool cancelled = false;
  bool waiting = false;
  auto waits = [](std::shared_ptr<runtime::Channel<int>> q, bool& w) -> asio::awaitable<void> {
    w = true;
    co_await q->recv();
  };
  asio::co_spawn(io, runtime::supervised_task("runner ws writer", waits(queue, waiting)),
                 asio::bind_cancellation_slot(sig.slot(), [&](std::exception_ptr e) {
                   cancelled = e && runtime::is_cancellation(e);
                 }));
  testkit::wait_until([&] {
    io.poll();
    return waiting;
  });
  io.poll();
  sig.emit(asio::cancellation_type::terminal);
  testkit::wait_until([&] {
    io.poll();
    return cancelled;
  });
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(cap.count("ERROR"), 0u);
  EXPECT_EQ(cap.count("a long-running task was cancelled task=\"runner ws writer\""), 1u);
  EXPECT_FALSE(runtime::is_cancellation(std::make_exception_ptr(std::runtime_error("Operation canceled"))));
}

TEST(NowMs, NeverZero) {
  using namespace std::chrono;
  EXPECT_EQ(runtime::to_unix_ms(system_clock::time_point{}), 1u);
  EXPECT_EQ(runtime::to_unix_ms(system_clock::time_point(microseconds(900))), 1u);
  EXPECT_EQ(runtime::to_unix_ms(system_clock::time_point(milliseconds(1500))), 1500u);
  EXPECT_EQ(runtime::to_unix_ms(system_clock::time_point(-seconds(5))), 1u);
}
