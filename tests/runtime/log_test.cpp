#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/log.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace std::chrono;

TEST(LogFilter, DirectivesChooseLevelByLongestTarget) {
  auto f = log::Filter::parse("warn,brisel_runner=info,brisel_runner::bus=debug");
  ASSERT_TRUE(f);
  struct Case {
    log::Level level;
    const char* target;
    bool on;
  } cases[] = {
      {log::Level::Info, "brisel_runner::bus", true},
      {log::Level::Debug, "brisel_runner::bus::x", true},
      {log::Level::Debug, "brisel_runner::pty", false},
      {log::Level::Info, "brisel_runner::pty", true},
      {log::Level::Info, "brisel_transport", false},
      {log::Level::Warn, "anything", true},
  };
  for (auto& c : cases) EXPECT_EQ(f->enabled(c.level, c.target), c.on) << c.target;
}

TEST(LogFilter, StrictReading) {
  EXPECT_TRUE(log::Filter::parse("debug"));
  EXPECT_TRUE(log::Filter::parse(""));
  EXPECT_FALSE(log::Filter::parse("brisel_runner=loud"));
  EXPECT_FALSE(log::Filter::parse("brisel_runner="));
  EXPECT_FALSE(log::Filter::parse("a b=info"));
  // An empty filter lets nothing through.
  EXPECT_FALSE(log::Filter::parse("")->enabled(log::Level::Error, "x"));
  // A later directive for the same target replaces the earlier one.
  EXPECT_FALSE(log::Filter::parse("x=debug,x=warn")->enabled(log::Level::Info, "x"));
}

TEST(LogFormat, LineLayout) {
  auto t = system_clock::time_point(seconds(1767607200)) + microseconds(123456);  // 2026-01-05T10:00:00
  auto line = log::format_line(t, log::Level::Error, "brisel_config_common::logging",
                               "a long-running task panicked; what it served has stopped",
                               {log::text("task", "session pty"), log::display("panic", "boom")},
                               false);
  EXPECT_EQ(line,
            "2026-01-05T10:00:00.123456Z ERROR brisel_config_common::logging: a long-running task "
            "panicked; what it served has stopped task=\"session pty\" panic=boom\n");
  auto info = log::format_line(t, log::Level::Info, "t", "m", {log::text("q", "a\"b\n")}, false);
  EXPECT_EQ(info, "2026-01-05T10:00:00.123456Z  INFO t: m q=\"a\\\"b\\n\"\n");
}

TEST(LogOutput, HandshakeTargetNeverWritten) {
  testkit::LogCapture cap("trace");
  log::info(log::kHandshakeTarget, "hidden");
  log::info("brisel_runner", "shown");
  EXPECT_EQ(cap.count("hidden"), 0u);
  EXPECT_EQ(cap.count("shown"), 1u);
}

TEST(RollingFile, AppendsAndRollsAtUtcMidnight) {
  testkit::TempDir dir;
  auto now = system_clock::time_point(seconds(1767657599));  // 2026-01-05T23:59:59Z
  std::mutex mu;
  auto clock = [&] {
    std::lock_guard lk(mu);
    return now;
  };
  auto sink = log::RollingFileSink::open(dir.path().string(), "ondo.log", 128000, clock);
  ASSERT_TRUE(sink);
  sink->write("one\n");
  sink->shutdown();
  // A second start on the same day appends to the same file.
  auto sink2 = log::RollingFileSink::open(dir.path().string(), "ondo.log", 128000, clock);
  sink2->write("two\n");
  testkit::wait_until([&] {
    std::ifstream f(dir.path() / "ondo.log.2026-01-05");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    return s == "one\ntwo\n";
  });
  {
    std::lock_guard lk(mu);
    now += seconds(2);
  }
  sink2->write("three\n");
  sink2->shutdown();
  std::ifstream a(dir.path() / "ondo.log.2026-01-05");
  std::string sa((std::istreambuf_iterator<char>(a)), {});
  std::ifstream b(dir.path() / "ondo.log.2026-01-06");
  std::string sb((std::istreambuf_iterator<char>(b)), {});
  EXPECT_EQ(sa, "one\ntwo\n");
  EXPECT_EQ(sb, "three\n");
}

TEST(RollingFile, FullQueueDropsInsteadOfWaiting) {
  testkit::TempDir dir;
  auto sink = log::RollingFileSink::open(dir.path().string(), "x.log", 4);
  ASSERT_TRUE(sink);
  for (int i = 0; i < 10000; ++i) sink->write("line\n");
  sink->shutdown();
  std::ifstream f(dir.path() / sink->file_name_for(system_clock::now()));
  std::size_t lines = 0;
  for (std::string l; std::getline(f, l);) ++lines;
  EXPECT_EQ(lines + sink->dropped(), 10000u);
}
