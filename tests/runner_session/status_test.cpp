#include <gtest/gtest.h>

#include "runner/session/status.hpp"

// The tables below name only the fields each case sets; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace brisel::runner::session;
using S = SessionState;

TEST(StepEffects, KindsAndBits) {
  struct Case {
    std::optional<S> last;
    S target;
    StepFlags f;
    bool unread;
    StepKind kind;
    std::uint8_t bits;
  };
  StepFlags none{};
  StepFlags starting{.starting = true};
  StepFlags restoring{.starting = true, .start_period_given = true};
  StepFlags restoring_unprompted{.starting = true, .start_period_given = true, .unprompted = true};
  StepFlags ending{.ending = true};
  StepFlags muted{.muted = true};
  StepFlags interrupt{.interrupt = true};
  StepFlags bridge{.bridge_turn = true};
  StepFlags with_agent{.agent_state = true};
  const std::vector<Case> cases = {
      {S::working, S::waiting, none, false, StepKind::TurnEnded, kArmUnread},
      {S::working, S::waiting, none, true, StepKind::TurnEnded, 0},
      {S::working, S::waiting, bridge, false, StepKind::RemoteEnded, kArmUnreadRemote},
      {std::nullopt, S::waiting, starting, false, StepKind::Starting, kWaitedInStart},
      {std::nullopt, S::waiting, starting, true, StepKind::Starting, kWaitedInStart},
      {S::working, S::waiting, restoring, false, StepKind::Restoring, 0},
      {S::working, S::waiting, restoring_unprompted, false, StepKind::TurnEnded, kArmUnread},
      {S::working, S::waiting, ending, false, StepKind::Ending, 0},
      {S::working, S::waiting, muted, false, StepKind::Muted, 0},
      {S::working, S::waiting, interrupt, false, StepKind::UserInterrupt, 0},
      {S::waiting, S::waiting, none, false, StepKind::TurnEnded, 0},
      {S::waiting, S::working, none, false, StepKind::Work, kLeftWaiting | kClearUnread | kEndInitial},
      {S::waiting, S::active, with_agent, false, StepKind::Activity, kLeftWaiting | kRearmReminder},
      {S::waiting, S::running, none, false, StepKind::Running, kLeftWaiting | kClearUnread},
      {S::waiting, S::dead, with_agent, false, StepKind::Ended, kLeftWaiting | kClearUnread},
      {S::waiting, S::unknown, none, false, StepKind::Unknown, kLeftWaiting | kClearUnread},
      {S::active, S::working, none, false, StepKind::Work, kEndInitial},
      {S::running, S::active, none, false, StepKind::Activity, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto& c = cases[i];
    auto got = step_effects(c.last, c.target, c.f, c.unread);
    EXPECT_EQ(got.kind, c.kind) << "case " << i;
    EXPECT_EQ(got.bits, c.bits) << "case " << i;
  }
}

TEST(DecideState, Table) {
  struct Case {
    DecideInputs in;
    S decided;
    bool keep_bell;
    bool hold;
  };
  using T = TitleState;
  const std::vector<Case> cases = {
      {{.title = T::Working}, S::working, false, false},
      {{.bell_waiting = true, .title = T::Working}, S::working, false, false},
      {{.title = T::Idle}, S::waiting, false, false},
      {{.bell_waiting = true, .title = T::Idle}, S::waiting, true, false},
      {{.background = true, .title = T::Idle}, S::working, false, true},
      {{.reported = S::working}, S::working, false, false},
      {{.bell_waiting = true, .reported = S::waiting}, S::waiting, true, false},
      {{.background = true, .reported = S::waiting}, S::working, false, true},
      // output counts as activity
      {{.activity_from_output = true, .poll = S::working}, S::working, false, false},
      {{.activity_from_output = true, .in_initial_period = true, .poll = S::working}, S::running, false, false},
      {{.activity_from_output = true, .active = true, .poll = S::running}, S::active, false, false},
      {{.activity_from_output = true, .active = true, .bell_waiting = true, .poll = S::running}, S::waiting, true,
       false},
      {{.activity_from_output = true, .poll = S::running}, S::running, false, false},
      {{.activity_from_output = true, .plugin = true, .poll = S::running}, S::working, false, false},
      {{.activity_from_output = true, .plugin = true, .poll = S::waiting}, S::waiting, false, false},
      // output does not count
      {{.poll = S::working}, S::waiting, false, false},
      {{.poll = S::running}, S::running, false, false},
      {{.bell_waiting = true, .poll = S::running}, S::waiting, true, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto d = decide_state(cases[i].in);
    EXPECT_EQ(d.decided, cases[i].decided) << "case " << i;
    EXPECT_EQ(d.keep_bell, cases[i].keep_bell) << "case " << i;
    EXPECT_EQ(d.background_hold, cases[i].hold) << "case " << i;
  }
}

TEST(LastStateOfEnd, Table) {
  struct Case {
    ExitFacts f;
    std::optional<LastState> want;
  };
  const std::vector<Case> cases = {
      {{false, std::nullopt, true, false}, LastState::done},
      {{false, S::working, false, false}, LastState::failed},
      {{false, std::nullopt, false, true}, LastState::dead},
      {{true, S::working, true, false}, LastState::dead},
      {{true, S::active, true, false}, LastState::dead},
      {{true, S::waiting, false, false}, LastState::idle},
      {{true, S::running, true, false}, std::nullopt},
      {{true, S::dead, true, false}, std::nullopt},
      {{true, S::unknown, true, false}, std::nullopt},
      {{true, std::nullopt, false, true}, LastState::done},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(decide_last_state(cases[i].f), cases[i].want) << i;
}

TEST(AgentReadings, FreshnessTurnsAndVerdict) {
  brisel::runtime::Clock::steady_point t0{std::chrono::hours(10)};
  std::optional<AgentStatus> st = AgentStatus{{"working", 5000, "bridge", 1, std::nullopt, std::nullopt}, t0};
  EXPECT_TRUE(background_work(st, t0 + std::chrono::seconds(1799)));
  EXPECT_FALSE(background_work(st, t0 + std::chrono::seconds(1800)));
  EXPECT_TRUE(bridge_turn(st, 5000));
  EXPECT_FALSE(bridge_turn(st, 5001));
  auto ph = plugin_phase(st, 3999, t0);
  ASSERT_TRUE(ph);
  EXPECT_TRUE(ph->new_turn);
  EXPECT_EQ(plugin_verdict(TitleState::Unknown, ph), PluginVerdict::Works);
  EXPECT_EQ(plugin_verdict(TitleState::Working, ph), PluginVerdict::Nothing);
  EXPECT_FALSE(plugin_phase(st, 4000, t0)->new_turn);
  EXPECT_EQ(plugin_verdict(TitleState::Unknown, plugin_phase(st, 4000, t0 - std::chrono::seconds(1))),
            PluginVerdict::Nothing);  // arrival in the future: age unknown
  std::optional<AgentStatus> idle = AgentStatus{{"idle", std::nullopt, std::nullopt, {}, {}, {}}, t0};
  EXPECT_EQ(plugin_verdict(TitleState::Unknown, plugin_phase(idle, 0, t0 + std::chrono::seconds(10))),
            PluginVerdict::Idle);
  EXPECT_FALSE(plugin_turn(idle));
  EXPECT_FALSE(background_work(std::nullopt, t0));
  std::optional<AgentStatus> sat = AgentStatus{{"x", {}, {}, UINT64_MAX, 5, {}}, t0};
  EXPECT_TRUE(background_work(sat, t0));
}
