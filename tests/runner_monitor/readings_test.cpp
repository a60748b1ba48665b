#include "runner/monitor/readings.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testkit/testkit.hpp"

namespace brisel::runner::monitor {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(TranscriptTail, StateByKindAndAge) {
  constexpr std::int64_t now = 10'000'000;
  struct Case {
    const char* kind;
    std::optional<std::int64_t> at;
    SessionState want;
  } cases[] = {
      {"", now, SessionState::unknown},
      {"assistant", now - 600'000, SessionState::working},
      {"assistant", now - 899'999, SessionState::working},
      {"assistant", now - 900'000, SessionState::waiting},
      {"assistant", now + 60'000, SessionState::working},  // a line from the future is fresh
      {"turn_duration", now, SessionState::waiting},
      {"rate_limit_answer", now, SessionState::waiting},
      {"interrupted", now, SessionState::waiting},
  };
  for (const auto& c : cases) EXPECT_EQ(tail_state(c.kind, c.at, now), c.want) << c.kind;
}

TEST(RateLimitVerdict, ExhaustedWindowThatResetsLast) {
  constexpr std::int64_t now = 1'000'000;
  using K = RateLimitVerdict::Kind;
  auto info = [](std::vector<LimitWindow> w) { return std::optional<RateInfo>(RateInfo{500, std::move(w)}); };
  struct Case {
    const char* what;
    std::optional<RateInfo> info;
    bool waiting, starting;
    std::optional<std::int64_t> start;
    RateLimitVerdict want;
  } cases[] = {
      {"not waiting", info({{"five_hour", 100, now + 5}}), false, false, 0, {}},
      {"starting", info({{"five_hour", 100, now + 5}}), true, true, 0, {}},
      {"limit met before the session", info({{"five_hour", 100, now + 5}}), true, false, 600, {}},
      {"no information", std::nullopt, true, false, 0, {}},
      {"99.9 percent", info({{"five_hour", 99.9, now + 5}}), true, false, 0, {K::NotLimited, 0, std::nullopt}},
      {"the later reset wins",
       info({{"five_hour", 100, now + 5}, {"seven_day", 120, now + 9}}), true, false, 0,
       {K::Limited, now + 9, std::string("seven_day")}},
      {"equal resets: the later window",
       info({{"five_hour", 100, now + 9}, {"seven_day", 100, now + 9}}), true, false, 0,
       {K::Limited, now + 9, std::string("seven_day")}},
      {"a kind that is not plain", info({{"Five-Hour", 100, now + 9}}), true, false, 0,
       {K::Limited, now + 9, std::nullopt}},
      {"every reset passed", info({{"five_hour", 100, now}}), true, false, 0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rate_limit_verdict(c.info, c.waiting, c.starting, c.start, now), c.want) << c.what;

  // The agent's own windows stand in for the files' ones, but only when it
  // reported some; without the files' information there is still no verdict.
  session::AgentReport agent;
  agent.rate_limits = std::vector<session::AgentRateLimit>{{"weekly_opus", 100, now + 20}, {"five_hour", 40, now + 3}};
  EXPECT_EQ(rate_limit_verdict(info({}), true, false, 0, now, &agent),
            (RateLimitVerdict{K::Limited, now + 20, std::string("weekly_opus")}));
  EXPECT_EQ(rate_limit_verdict(std::nullopt, true, false, 0, now, &agent), RateLimitVerdict{});
  session::AgentReport silent;
  silent.rate_limits = std::vector<session::AgentRateLimit>{};
  EXPECT_EQ(rate_limit_verdict(info({{"five_hour", 100, now + 5}}), true, false, 0, now, &silent),
            (RateLimitVerdict{K::Limited, now + 5, std::string("five_hour")}));

  RateLimitVerdict limited{K::Limited, now + 9, std::nullopt}, not_limited{K::NotLimited, 0, std::nullopt};
  EXPECT_EQ(keep_rate_limit_verdict({}, limited, true), limited);
  EXPECT_EQ(keep_rate_limit_verdict(not_limited, limited, false), not_limited);
  EXPECT_EQ(keep_rate_limit_verdict(limited, not_limited, true), limited);
}

TEST(AgentReport, UsedOnlyForTheConversationItNamed) {
  session::AgentStatus st;
  st.conversation_id = "c1";
  std::optional<session::AgentStatus> status = st;
  EXPECT_EQ(report_about(status, std::string("c1")), &status->report);
  EXPECT_EQ(report_about(status, std::string("c2")), nullptr) << "after /clear, before the agent reports again";
  EXPECT_EQ(report_about(status, std::nullopt), nullptr);
  status->conversation_id.reset();
  EXPECT_EQ(report_about(status, std::string("c1")), nullptr);
  EXPECT_EQ(report_about(std::nullopt, std::string("c1")), nullptr);
}

TEST(ModelWindow, ExactOrDashSuffix) {
  EXPECT_EQ(model_window("claude-opus-5"), 1'000'000u);
  EXPECT_EQ(model_window("claude-sonnet-5-20261001"), 1'000'000u);
  EXPECT_EQ(model_window("claude-opus-50"), std::nullopt);
  EXPECT_EQ(model_window("Claude-opus-5"), std::nullopt);
}

constexpr const char* kT1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* kT2 = "22222222-2222-4222-8222-222222222222";
constexpr const char* kT3 = "33333333-3333-4333-8333-333333333333";

fs::path rollout_path(const fs::path& home, const std::string& thread) {
  std::string name = "rollout-2026-12-17T04-00-00-";
  name += thread;
  name += ".jsonl";
  return home / "sessions" / "2026" / "12" / "17" / name;
}

// A rollout of `thread` in `cwd`, started at the given ISO time, ending with
// the given event lines.
void rollout(const fs::path& home, const std::string& thread, const fs::path& cwd, const std::string& started,
             const std::string& tail, bool subagent = false) {
  std::string meta = R"({"timestamp":")" + started + R"(","type":"session_meta","payload":{"id":")" + thread +
                     R"(","session_id":")" + thread + R"(","cwd":")" + cwd.string() + R"(","timestamp":")" + started +
                     "\"" + (subagent ? R"(,"source":{"subagent":"review"})" : "") + "}}\n";
  write_file(rollout_path(home, thread), meta + tail);
}

std::string event(const std::string& type) {
  return R"({"timestamp":"2026-12-17T04:00:09.000Z","type":"event_msg","payload":{"type":")" + type + "\"}}\n";
}

TEST(CodexTurnState, LastTurnEventDecides) {
  testkit::TempDir dir;
  const fs::path home = dir.path() / "codex";
  const fs::path work = dir.path() / "work";
  fs::create_directories(work);
  rollout(home, kT1, work, "2026-12-17T04:00:00.000Z", event("task_started"));
  rollout(home, kT2, work, "2026-12-17T04:00:00.000Z", event("task_started") + event("turn_aborted"));
  rollout(home, kT3, dir.path() / "elsewhere", "2026-12-17T04:00:00.000Z", "");
  auto index = RolloutIndex::build(home);
  struct Case {
    const char* thread;
    std::optional<TurnCode> want;
  } cases[] = {{kT1, TurnCode::Working}, {kT2, TurnCode::TurnEnded}, {kT3, TurnCode::NoTurnEvent},
               {"44444444-4444-4444-8444-444444444444", std::nullopt}};
  for (const auto& c : cases) {
    auto got = codex_turn_state(index, work.string(), std::string(c.thread));
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.thread;
    if (got) {
      EXPECT_EQ(got->state, *c.want) << c.thread;
    }
  }
}

TEST(CodexTurnState, WithoutThreadTheFoldersNewestMainRollout) {
  testkit::TempDir dir;
  const fs::path home = dir.path() / "codex";
  const fs::path work = dir.path() / "work";
  fs::create_directories(work);
  rollout(home, kT1, work, "2026-12-17T04:00:00.000Z", event("task_complete"));
  rollout(home, kT2, work, "2026-12-17T04:00:00.000Z", event("task_started"), /*subagent=*/true);
  auto t = fs::file_time_type::clock::now();
  fs::last_write_time(rollout_path(home, kT1), t - std::chrono::hours(1));
  auto index = RolloutIndex::build(home);
  auto got = codex_turn_state(index, work.string(), std::nullopt);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->state, TurnCode::TurnEnded) << "the sub-agent's newer rollout is passed over";
}

TEST(BindPendingCodex, NewestFittingRolloutOfALoneSession) {
  testkit::TempDir dir;
  const fs::path home = dir.path() / "codex";
  const fs::path work = dir.path() / "work";
  const fs::path two = dir.path() / "two";
  fs::create_directories(work);
  fs::create_directories(two);
  // Session starts at 04:00:10.000; the slack is ten seconds.
  rollout(home, kT1, work, "2026-12-17T04:00:00.001Z", "");  // 9,999 ms before: fits
  rollout(home, kT2, work, "2026-12-17T03:59:59.999Z", "");  // 10,001 ms before: too old
  rollout(home, kT3, two, "2026-12-17T04:00:20.000Z", "");
  auto files = RolloutIndex::build(home).files();
  std::int64_t start = 1'797'480'010'000;  // 2026-12-17T04:00:10Z
  std::vector<PendingCodex> pending{{"a", work.string(), start}, {"b", two.string(), start}, {"c", two.string(), start}};
  EXPECT_EQ(bind_pending_codex_sessions(pending, files, {}), (std::vector<ThreadBinding>{{"a", kT1}}))
      << "two sessions in one folder get nothing";
  EXPECT_TRUE(bind_pending_codex_sessions({{"a", work.string(), start}}, files, {kT1}).empty())
      << "a thread another session shows is never taken";
}

TEST(FollowCodexThreads, MovesToTheOwnersNewerThreadAndPinsALoneUnownedSession) {
  testkit::TempDir dir;
  const fs::path home = dir.path() / "codex";
  const fs::path work = dir.path() / "work";
  const fs::path two = dir.path() / "two";
  fs::create_directories(work);
  fs::create_directories(two);
  const std::string t4 = "44444444-4444-4444-8444-444444444444";
  const std::string t5 = "55555555-5555-4555-8555-555555555555";
  const std::string t6 = "66666666-6666-4666-8666-666666666666";
  const std::string t7 = "77777777-7777-4777-8777-777777777777";
  rollout(home, kT1, work, "2026-12-17T04:00:00.000Z", "");
  rollout(home, kT2, work, "2026-12-17T04:00:30.000Z", "");  // newer, same process
  rollout(home, kT3, work, "2026-12-17T04:00:40.000Z", "");  // newer, another process
  rollout(home, t4, two, "2026-12-17T04:00:00.000Z", "");
  rollout(home, t5, two, "2026-12-17T04:00:30.000Z", "");
  rollout(home, t6, two, "2026-12-17T04:00:30.000Z", "");
  rollout(home, t7, work, "2026-12-17T04:00:30.000Z", "");  // same start as kT2, greater id
  auto files = RolloutIndex::build(home).files();
  const std::int64_t start = 1'797'480'000'000;  // 04:00:00
  std::vector<BoundCodex> bound{{"a", work.string(), kT1, start}, {"b", two.string(), t4, start}};
  using Owners = std::map<std::string, std::uint32_t>;
  struct Case {
    std::string name;
    Owners owners;
    std::set<std::string> claimed;
    std::vector<ThreadBinding> want;
  };
  std::vector<Case> cases = {
      {"moved and pinned", {{kT1, 100}, {kT2, 100}, {kT3, 200}, {t5, 300}}, {}, {{"a", kT2}, {"b", t5}}},
      {"greater id on equal starts", {{kT1, 100}, {kT2, 100}, {t7, 100}}, {}, {{"a", t7}}},
      {"claimed threads are not taken", {{kT1, 100}, {kT2, 100}, {t5, 300}}, {kT2, t5}, {}},
      {"two live rollouts: no pin", {{kT1, 100}, {t5, 300}, {t6, 301}}, {}, {}},
      // The owner moves its own session there (folders are not compared for
      // a move), and b is not pinned to it.
      {"owner of another session's thread: no pin", {{kT1, 100}, {t5, 100}}, {}, {{"a", t5}}},
      {"nothing owned", {}, {}, {}},
  };
  for (const auto& c : cases) {
    int asked = 0;
    OwnersLookup lookup = [&](const std::vector<fs::path>&) {
      ++asked;
      return std::make_shared<const Owners>(c.owners);
    };
    EXPECT_EQ(follow_codex_threads(bound, files, c.claimed, lookup), c.want) << c.name;
    EXPECT_EQ(asked, 1) << c.name;
  }
  // No rollout recent enough: the owners are never asked.
  int asked = 0;
  OwnersLookup lookup = [&](const std::vector<fs::path>&) {
    ++asked;
    return std::make_shared<const Owners>();
  };
  std::vector<BoundCodex> late{{"a", work.string(), kT1, start + 3'600'000}};
  EXPECT_TRUE(follow_codex_threads(late, files, {}, lookup).empty());
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace brisel::runner::monitor
