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
      {S::Working, S::Waiting, none, false, StepKind::TurnEnded, kArmUnread},
      {S::Working, S::Waiting, none, true, StepKind::TurnEnded, 0},
      {S::Working, S::Waiting, bridge, false, StepKind::RemoteEnded, kArmUnreadRemote},
      {std::nullopt, S::Waiting, starting, false, StepKind::Starting, kWaitedInStart},
      {std::nullopt, S::Waiting, starting, true, StepKind::Starting, kWaitedInStart},
      {S::Working, S::Waiting, restoring, false, StepKind::Restoring, 0},
      {S::Working, S::Waiting, restoring_unprompted, false, StepKind::TurnEnded, kArmUnread},
      {S::Working, S::Waiting, ending, false, StepKind::Ending, 0},
      {S::Working, S::Waiting, muted, false, StepKind::Muted, 0},
      {S::Working, S::Waiting, interrupt, false, StepKind::UserInterrupt, 0},
      {S::Waiting, S::Waiting, none, false, StepKind::TurnEnded, 0},
      {S::Waiting, S::Working, none, false, StepKind::Work, kLeftWaiting | kClearUnread | kEndInitial},
      {S::Waiting, S::Active, with_agent, false, StepKind::Activity, kLeftWaiting | kRearmReminder},
      {S::Waiting, S::Running, none, false, StepKind::Running, kLeftWaiting | kClearUnread},
      {S::Waiting, S::Dead, with_agent, false, StepKind::Ended, kLeftWaiting | kClearUnread},
      {S::Waiting, S::Unknown, none, false, StepKind::Unknown, kLeftWaiting | kClearUnread},
      {S::Active, S::Working, none, false, StepKind::Work, kEndInitial},
      {S::Running, S::Active, none, false, StepKind::Activity, 0},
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
      {{.title = T::Working}, S::Working, false, false},
      {{.bell_waiting = true, .title = T::Working}, S::Working, false, false},
      {{.title = T::Idle}, S::Waiting, false, false},
      {{.bell_waiting = true, .title = T::Idle}, S::Waiting, true, false},
      {{.background = true, .title = T::Idle}, S::Working, false, true},
      {{.reported = S::Working}, S::Working, false, false},
      {{.bell_waiting = true, .reported = S::Waiting}, S::Waiting, true, false},
      {{.background = true, .reported = S::Waiting}, S::Working, false, true},
      // output counts as activity
      {{.activity_from_output = true, .poll = S::Working}, S::Working, false, false},
      {{.activity_from_output = true, .in_initial_period = true, .poll = S::Working}, S::Running, false, false},
      {{.activity_from_output = true, .active = true, .poll = S::Running}, S::Active, false, false},
      {{.activity_from_output = true, .active = true, .bell_waiting = true, .poll = S::Running}, S::Waiting, true,
       false},
      {{.activity_from_output = true, .poll = S::Running}, S::Running, false, false},
      {{.activity_from_output = true, .plugin = true, .poll = S::Running}, S::Working, false, false},
      {{.activity_from_output = true, .plugin = true, .poll = S::Waiting}, S::Waiting, false, false},
      // output does not count
      {{.poll = S::Working}, S::Waiting, false, false},
      {{.poll = S::Running}, S::Running, false, false},
      {{.bell_waiting = true, .poll = S::Running}, S::Waiting, true, false},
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
      {{false, std::nullopt, true, false}, LastState::Done},
      {{false, S::Working, false, false}, LastState::Failed},
      {{false, std::nullopt, false, true}, LastState::Dead},
      {{true, S::Working, true, false}, LastState::Dead},
      {{true, S::Active, true, false}, LastState::Dead},
      {{true, S::Waiting, false, false}, LastState::Idle},
      {{true, S::Running, true, false}, std::nullopt},
      {{true, S::Dead, true, false}, std::nullopt},
      {{true, S::Unknown, true, false}, std::nullopt},
      {{true, std::nullopt, false, true}, LastState::Done},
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
