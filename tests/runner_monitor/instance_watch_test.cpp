#include "runner/monitor/instance_watch.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>
#include <mutex>

#include "testkit/testkit.hpp"

namespace brisel::runner::monitor {
namespace {

namespace fs = std::filesystem;

// The watch on a virtual clock with readings the test sets.
struct Watch {
  runtime::VirtualClock clock;
  boost::asio::io_context io;
  std::shared_ptr<runtime::BlockingPool> pool = std::make_shared<runtime::BlockingPool>(2);
  std::shared_ptr<AgentChangeSignal> signal = std::make_shared<AgentChangeSignal>();
  runtime::Broadcast<std::uint64_t>::Subscriber sub = signal->changes.subscribe();
  std::mutex mu;
  WatchFingerprint reading;
  std::set<std::string> held;
  std::atomic<int> takes{0};
  std::atomic<bool> stop{false};
  bool done = false;

  Watch() {
    WatchOptions o;
    o.clock = &clock;
    o.pool = pool;
    o.signal = signal;
    o.alive = [this] { return !stop; };
    o.take = [this] {
      std::lock_guard lk(mu);
      ++takes;
      return reading;
    };
    o.held = [this] {
      std::lock_guard lk(mu);
      return held;
    };
    boost::asio::co_spawn(io, run_instance_watch(std::move(o)), [this](std::exception_ptr) { done = true; });
  }
  // The watch ends its loop before anything it uses goes.
  ~Watch() {
    stop = true;
    testkit::wait_until([&] {
      clock.advance(kWatchSweep);
      io.poll();
      return done;
    });
  }
  void set(WatchFingerprint f) {
    std::lock_guard lk(mu);
    reading = std::move(f);
  }
  // Waits until the watch sleeps on the clock again after `takes` readings.
  void settle(int takes_at_least) {
    ASSERT_TRUE(testkit::wait_until([&] {
      io.poll();
      return takes.load() >= takes_at_least && clock.waiters() > 0;
    }));
  }
  std::vector<std::uint64_t> published() {
    std::vector<std::uint64_t> out;
    while (auto v = sub.try_recv())
      if (auto* g = std::get_if<std::uint64_t>(&*v)) out.push_back(*g);
    return out;
  }
};

TEST(InstanceWatch, PublishesEachChangeOnce) {
  Watch w;
  w.set({{"c1", 10, "idle"}});
  w.settle(2);  // the first reading, then the sweep that is due at once
  EXPECT_TRUE(w.published().empty()) << "the first reading is not a change";

  // A new instance appears.
  w.set({{"c1", 10, "idle"}, {"c2", 11, "busy"}});
  w.clock.advance(kWatchSweep);
  w.settle(3);
  EXPECT_EQ(w.published(), std::vector<std::uint64_t>{1});

  // The same reading again: nothing.
  w.clock.advance(kWatchSweep);
  w.settle(4);
  EXPECT_TRUE(w.published().empty());

  // An instance goes, and Codex holds a thread open.
  {
    std::lock_guard lk(w.mu);
    w.reading = {{"c2", 11, "busy"}};
    w.held = {"t1"};
  }
  w.clock.advance(kWatchSweep);
  w.settle(5);
  EXPECT_EQ(w.published(), std::vector<std::uint64_t>{2});
  EXPECT_EQ(w.signal->generation.load(), 2u);
}

// A new live record is noticed by the file system: the watch looks again
// after a short settle, long before its next sweep is due.
TEST(InstanceWatch, ANewLiveRecordIsSeenWithoutWaitingForTheSweep) {
  testkit::TempDir dir;
  const fs::path sessions = dir.path() / "claude" / "sessions";
  const fs::path rollouts = dir.path() / "codex" / "sessions";
  fs::create_directories(sessions);
  fs::create_directories(rollouts);
  runtime::VirtualClock clock;
  boost::asio::io_context io;
  auto pool = std::make_shared<runtime::BlockingPool>(2);
  auto signal = std::make_shared<AgentChangeSignal>();
  std::atomic<int> takes{0};
  std::atomic<bool> stop{false};
  bool done = false;
  WatchOptions o;
  o.claude_dir = dir.path() / "claude";
  o.codex_home = dir.path() / "codex";
  o.clock = &clock;
  o.pool = pool;
  o.signal = signal;
  o.alive = [&] { return !stop; };
  o.take = [&] {
    ++takes;
    WatchFingerprint fp;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sessions, ec)) fp.insert({e.path().filename().string(), 0, "live"});
    for (const auto& e : fs::recursive_directory_iterator(rollouts, ec))
      fp.insert({e.path().filename().string(), 0, "rollout"});
    return fp;
  };
  std::atomic<int> sweeps{0};  // only a sweep asks which threads Codex holds
  o.held = [&] {
    ++sweeps;
    return std::set<std::string>{};
  };
  boost::asio::co_spawn(io, run_instance_watch(std::move(o)), [&](std::exception_ptr) { done = true; });
  ASSERT_TRUE(testkit::wait_until([&] {
    io.poll();
    return takes.load() >= 2 && clock.waiters() > 0;
  }));

  // Each change is published by a round that no sweep started: the clock
  // moves by the settle only, and a sweep in between starts each change
  // with a whole sweep period ahead and the last change a second behind.
  auto noticed = [&](std::uint64_t generation) {
    int before = sweeps.load();
    std::chrono::milliseconds moved{0};
    bool seen = testkit::wait_until([&] {
      io.poll();
      if (signal->generation.load() >= generation) return true;
      if (clock.waiters() > 0 && moved < kWatchSweep - 2 * kNoticeSettle) {
        clock.advance(kNoticeSettle);
        moved += kNoticeSettle;
      }
      return false;
    });
    return seen && sweeps.load() == before;
  };
  auto sweep = [&] {
    int before = sweeps.load();
    clock.advance(kWatchSweep);
    return testkit::wait_until([&] {
      io.poll();
      return sweeps.load() > before && clock.waiters() > 0;
    });
  };
  std::ofstream(sessions / "4242.json") << "{}";
  EXPECT_TRUE(noticed(1));
  ASSERT_TRUE(sweep());
  // A rollout in a day folder made after the watch began.
  fs::create_directories(rollouts / "2026" / "12" / "17");
  std::ofstream(rollouts / "2026" / "12" / "17" / "rollout-x.jsonl") << "{}";
  EXPECT_TRUE(noticed(2));
  ASSERT_TRUE(sweep());
  // One more in that folder, which is now watched itself.
  std::ofstream(rollouts / "2026" / "12" / "17" / "rollout-y.jsonl") << "{}";
  EXPECT_TRUE(noticed(3));

  stop = true;
  ASSERT_TRUE(testkit::wait_until([&] {
    clock.advance(kWatchSweep);
    io.poll();
    return done;
  }));
}

TEST(InstanceWatch, FingerprintOfCodexFiles) {
  testkit::TempDir dir;
  const fs::path home = dir.path() / "codex";
  const fs::path day = home / "sessions/2026/12/17";
  fs::create_directories(day);
  const std::string id = "11111111-1111-4111-8111-111111111111";
  std::ofstream(day / ("rollout-2026-12-17T04-00-00-" + id + ".jsonl")) << "{}\n";
  // The same file name in another day folder, written now.
  const fs::path other = home / "sessions/2026/12/18";
  fs::create_directories(other);
  std::ofstream(other / ("rollout-2026-12-17T04-00-00-" + id + ".jsonl")) << "{}\n";
  // Written 12,345,678 ms after 1970: the five-second bucket 2469.
  auto long_ago = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(12'345'678));
  fs::last_write_time(day / ("rollout-2026-12-17T04-00-00-" + id + ".jsonl"),
                      std::chrono::time_point_cast<fs::file_time_type::duration>(
                          std::chrono::file_clock::from_sys(long_ago)));
  auto fp = fingerprint(dir.path() / "claude", home);
  std::set<std::string> rollouts;
  std::string write;
  for (const auto& m : fp) {
    if (m.label == "codex-rollout") rollouts.insert(m.detail);
    if (m.label == "codex-write") write = m.detail;
  }
  EXPECT_EQ(rollouts, (std::set<std::string>{"rollout-2026-12-17T04-00-00-" + id})) << "one mark per stem";
  EXPECT_NE(write, "2469") << "the newest write counts";
  fs::remove(other / ("rollout-2026-12-17T04-00-00-" + id + ".jsonl"));
  std::string after;
  for (const auto& m : fingerprint(dir.path() / "claude", home))
    if (m.label == "codex-write") after = m.detail;
  EXPECT_EQ(after, "2469");
}

}  // namespace
}  // namespace brisel::runner::monitor
