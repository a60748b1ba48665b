#include <gtest/gtest.h>

#include "fakes.hpp"
#include "runner/state/reap.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::test;
using namespace std::chrono_literals;
using Mode = FakeSession::Mode;

namespace {

asio::awaitable<int> wait_then_zero(runtime::Clock& clock, std::vector<runner::SessionRef> v) {
  co_await runner::state::wait_sessions(clock, std::move(v));
  co_return 0;
}

bool near(std::chrono::milliseconds got, std::chrono::milliseconds want) {
  return got >= want && got <= want + 30ms;
}

}  // namespace

TEST(WaitSessions, KillsAtOnceAndWatchesOnlyWhatTookTheOrder) {
  asio::io_context io;
  runtime::VirtualClock clock;
  struct Case {
    std::vector<Mode> modes;
    std::chrono::milliseconds want;
  };
  std::vector<Case> cases = {
      {{}, 0ms},                               // empty list: no sleeping
      {{Mode::Polite, Mode::Stubborn}, 0ms},   // all end on the order
      {{Mode::Immortal}, 1000ms},              // watched for one second
      {{Mode::Deaf}, 1000ms},                  // order never taken: not watched
      {{Mode::Deaf, Mode::Immortal}, 2000ms},  // second after the orders' second
  };
  for (auto& c : cases) {
    std::vector<runner::SessionRef> v;
    for (auto m : c.modes) v.push_back(std::make_shared<FakeSession>(clock, "s", "shell", m));
    auto [r, took] = drive(io, clock, wait_then_zero(clock, v));
    EXPECT_TRUE(near(took, c.want)) << took.count() << " ms for " << c.modes.size() << " sessions";
    for (auto& s : v) EXPECT_EQ(static_cast<FakeSession&>(*s).kills, 1);
  }
}

TEST(StopThenKill, PoliteRoundGraceAndKill) {
  asio::io_context io;
  runtime::VirtualClock clock;
  auto is_agent = [](const std::string& t) { return t != "shell"; };
  struct Spec {
    std::string type;
    Mode mode;
    std::int64_t age_ms;
    bool takes = true;
    std::int64_t console = 0;
  };
  struct Case {
    std::vector<Spec> sessions;
    bool asked;
    std::uint64_t grace, killed, still;
    std::chrono::milliseconds waited;
  };
  std::vector<Case> cases = {
      {{}, false, 0, 0, 0, 0ms},
      {{{"shell", Mode::Polite, 1000}}, false, 0, 0, 0, 0ms},
      {{{"shell", Mode::Stubborn, 1000}}, false, 0, 1, 0, 1000ms},
      {{{"claude", Mode::Immortal, 3000, true, -1}}, true, 10000, 1, 1, 11000ms},
      {{{"claude", Mode::Stubborn, 20000}}, true, 2000, 1, 0, 2000ms},
      {{{"claude", Mode::Stubborn, 500}}, true, 12000, 1, 0, 12000ms},
      {{{"claude", Mode::Stubborn, 500, false}, {"gone-type", Mode::Stubborn, 500, false}}, false, 0, 2, 0, 0ms},
  };
  for (auto& c : cases) {
    testkit::LogCapture logs;
    std::vector<runner::SessionRef> v;
    auto now = static_cast<std::int64_t>(runtime::now_ms(clock));
    for (auto& s : c.sessions) {
      auto f = std::make_shared<FakeSession>(clock, "s", s.type, s.mode, now - s.age_ms);
      f->takes_exit_request = s.takes;
      f->console_closed_ = s.console;
      v.push_back(f);
    }
    auto [sum, took] = drive(io, clock, runner::reap_sessions::stop_then_kill(clock, v, is_agent));
    EXPECT_EQ(sum.count, c.sessions.size());
    EXPECT_EQ(sum.asked, c.asked);
    EXPECT_EQ(sum.grace_ms, c.grace);
    EXPECT_EQ(sum.killed, c.killed);
    EXPECT_EQ(sum.still_there, c.still);
    EXPECT_EQ(sum.signalled, 0u);
    EXPECT_TRUE(near(std::chrono::milliseconds(sum.waited_ms), c.waited)) << sum.waited_ms;
    EXPECT_EQ(logs.count("reap_sessions: asked every session to stop, then killed what was left"), 1u);
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto& f = static_cast<FakeSession&>(*v[i]);
      if (is_agent(c.sessions[i].type))
        EXPECT_EQ(f.exit_requests, 1);
      else
        EXPECT_EQ(f.stops, 1);
    }
  }
}
