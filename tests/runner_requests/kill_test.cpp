#include <gtest/gtest.h>

#include "runner/requests/kill.hpp"
#include "runner_state/fakes.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner::requests;
using brisel::test::FakeSession;

namespace {

struct World {
  runtime::VirtualClock clock;
  boost::asio::io_context io;
  runner::SessionTable table;
  std::vector<std::string> events;
  KillHooks hooks() {
    KillHooks h;
    h.ending_add = [this](const runner::SessionRef& s) { events.push_back("ending " + s->id()); };
    h.ending_remove = [this](const std::string& id) { events.push_back("ended " + id); };
    h.save_ended = [this] { events.push_back("saved"); };
    h.remove_transfer_folders = [this](const std::string& id) { events.push_back("folders " + id); };
    return h;
  }
};

boost::asio::awaitable<int> cleanup(runner::SessionRef s, KillHooks hooks, runtime::Clock& clock) {
  co_await kill_cleanup(std::move(s), std::move(hooks), clock);
  co_return 0;
}

}  // namespace

TEST(Kill, StopsTheSessionAfterTakingItOutOfTheTable) {
  World w;
  auto s = std::make_shared<FakeSession>(w.clock, "s1", "bash", FakeSession::Mode::Polite);
  w.table.insert(s);
  auto r = test::drive(w.io, w.clock, kill_session(w.table, "s1", w.hooks(), w.clock)).first;
  EXPECT_FALSE(r);
  EXPECT_EQ(w.table.size(), 0u);
  EXPECT_EQ(s->stops, 1);
  // the clean-up sees the program gone and lets the session go
  for (int k = 0; k < 10; ++k) {
    w.io.restart();
    w.io.poll();
    w.clock.advance(kKillPoll);
  }
  // the clean-up runs beside the answer; its own steps keep their order
  auto ev = w.events;
  ev.erase(std::remove(ev.begin(), ev.end(), "folders s1"), ev.end());
  EXPECT_EQ(ev, (std::vector<std::string>{"ending s1", "saved", "ended s1"}));
  EXPECT_EQ(w.events.size(), 4u);
  EXPECT_EQ(s->process_ends, 0);
}

TEST(Kill, UnknownIdsAreOkAndRestartingSessionsRefused) {
  World w;
  EXPECT_FALSE(test::drive(w.io, w.clock, kill_session(w.table, "nope", w.hooks(), w.clock)).first);
  auto s = std::make_shared<FakeSession>(w.clock, "s1", "bash", FakeSession::Mode::Polite);
  w.table.insert(s);
  auto hooks = w.hooks();
  hooks.restarting = [](const runner::SessionEntry&) { return true; };
  auto r = test::drive(w.io, w.clock, kill_session(w.table, "s1", hooks, w.clock)).first;
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "that session is being restarted");
  EXPECT_EQ(w.table.size(), 1u);
  EXPECT_EQ(s->stops, 0);
}

TEST(Kill, AProgramThatOutlivesTheCleanUpTimeIsEnded) {
  World w;
  brisel::testkit::LogCapture logs("warn");
  auto s = std::make_shared<FakeSession>(w.clock, "s1", "bash", FakeSession::Mode::Immortal);
  s->running = true;
  auto took = test::drive(w.io, w.clock, cleanup(s, w.hooks(), w.clock)).second;
  EXPECT_GE(took, kKillCleanup);
  EXPECT_LT(took, kKillCleanup + std::chrono::seconds(1));
  EXPECT_EQ(s->process_ends, 1);
  EXPECT_FALSE(s->running);
  EXPECT_EQ(logs.count("a killed session did not end in time"), 1u);
  EXPECT_EQ(w.events, (std::vector<std::string>{"saved", "ended s1"}));
}
