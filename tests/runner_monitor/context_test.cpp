#include "runner/monitor/context.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "agent_state/claude/folders.hpp"
#include "testkit/testkit.hpp"

namespace brisel::runner::context {
namespace {

namespace cs = agent_state::claude_state;
namespace xs = agent_state::codex_state;

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A Claude Code folder and a project folder; each test uses its own
// conversation ids, since the memory of fills lives as long as the process.
struct Claude {
  testkit::TempDir dir;
  fs::path config = dir.path() / "claude";
  fs::path work = dir.path() / "work";

  Claude() { fs::create_directories(work); }
  fs::path transcript_path(const std::string& id) const {
    return cs::projects_dir(config) / cs::project_folder_name(work.string()).value_or("x") / (id + ".jsonl");
  }
  // A transcript whose last answer used `tokens` on `model`; `pad` changes
  // its length, so a rewrite is never taken for the cached one.
  void transcript(const std::string& id, std::uint64_t tokens, const std::string& model, int pad = 0,
                  bool cached = false) {
    std::string cache = cached ? R"(100,"cache_creation":{"ephemeral_5m_input_tokens":100})" : "0";
    write_file(transcript_path(id),
               R"({"type":"user","uuid":"u1","timestamp":"2026-12-17T04:00:00.000Z","message":{"role":"user","content":")" +
                   std::string(static_cast<std::size_t>(pad), 'x') +
                   "\"}}\n"
                   R"({"type":"assistant","uuid":"a1","parentUuid":"u1","timestamp":"2026-12-17T04:00:05.000Z","message":{"model":")" +
                   model + R"(","usage":{"input_tokens":)" + std::to_string(tokens) +
                   R"(,"cache_read_input_tokens":0,"cache_creation_input_tokens":)" + cache + R"(},"content":[{"type":"text","text":"ok"}]}})"
                   "\n");
  }
  std::optional<ContextReading> measure(const std::string& id, const ContextSettings& s) const {
    auto index = cs::TranscriptIndex::build(config);
    return context::measure(false, id, work, s, config, &index, nullptr);
  }
};

ContextSettings launched(std::vector<std::string> args, EnvPairs env = {}) {
  return launch_settings(args, env);
}

TEST(ContextWindow, MatchedByFillLaunchThenModel) {
  struct Case {
    const char* what;
    bool over;
    std::optional<std::string> launch;
    const char* model;
    std::optional<WindowMatch> want;
  } cases[] = {
      {"fill past 200,000", true, std::nullopt, "unknown", WindowMatch{1'000'000, "usage"}},
      {"launch marked [1M]", false, "some-model[1M]", "unknown", WindowMatch{1'000'000, "launch"}},
      {"launch without the mark", false, "some-model", "unknown", std::nullopt},
      {"dated model of the table", false, std::nullopt, "claude-opus-5-20261001", WindowMatch{1'000'000, "model"}},
      {"a digit after the row's name", false, std::nullopt, "claude-opus-50", std::nullopt},
      {"a capital letter", false, std::nullopt, "Claude-opus-5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(match_window(c.over, c.launch, c.model), c.want) << c.what;
}

TEST(ContextWindow, ClaudeFillAroundTheLargeWindowMark) {
  Claude c;
  auto s = launched({});
  c.transcript("ctx-a1", 200'001, "unknown-model");
  c.transcript("ctx-a2", 200'000, "unknown-model");
  auto over = c.measure("ctx-a1", s);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->window_tokens, 1'000'000u);
  EXPECT_EQ(over->window_source, "usage");
  EXPECT_EQ(over->used_tokens, 200'001u);
  EXPECT_EQ(over->model, "unknown-model");
  auto at = c.measure("ctx-a2", launched({}));
  ASSERT_TRUE(at);
  EXPECT_EQ(at->window_tokens, 0u);
  EXPECT_EQ(at->window_source, "");
  EXPECT_EQ(c.measure("ctx-never", s), std::nullopt) << "an agent never measured has no reading";
  EXPECT_EQ(context::measure(false, std::nullopt, c.work, s, c.config, nullptr, nullptr), std::nullopt);
}

TEST(ContextWindow, LaunchModelCountsUntilTheConversationSwitchesModels) {
  Claude c;
  c.transcript("ctx-b1", 50'000, "other-model");
  auto s = launched({"--model", "other-model[1M]"});
  auto r = c.measure("ctx-b1", s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window_source, "launch");
  EXPECT_EQ(r->window_tokens, 1'000'000u);

  c.transcript("ctx-b1", 60'000, "third-model", 10);
  r = c.measure("ctx-b1", s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->model, "third-model");
  EXPECT_EQ(r->window_tokens, 0u) << "after the switch the launch no longer counts";
  c.transcript("ctx-b1", 70'000, "other-model", 20);
  r = c.measure("ctx-b1", s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window_tokens, 0u) << "not even after switching back";

  // The environment's model, then the session's settings files, stand in
  // for a missing argument.
  c.transcript("ctx-b2", 50'000, "other-model");
  auto env = launched({}, {{"ANTHROPIC_MODEL", "other-model[1m]"}});
  EXPECT_EQ(c.measure("ctx-b2", env)->window_source, "launch");
  write_file(c.work / ".claude" / "settings.json", R"({"model":"other-model[1m]"})");
  c.transcript("ctx-b3", 50'000, "other-model");
  EXPECT_EQ(c.measure("ctx-b3", launched({}))->window_source, "launch");
  EXPECT_EQ(c.measure("ctx-b3", launched({"--model=plain"}))->window_source, "") << "the argument comes first";
}

TEST(ContextWindow, FillOverTheMatchedWindowIsWarnedAboutOnce) {
  Claude c;
  testkit::LogCapture log;
  c.transcript("ctx-c1", 1'200'000, "claude-opus-5");
  auto s = launched({});
  for (int i = 0; i < 3; ++i) {
    auto r = c.measure("ctx-c1", s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->window_tokens, 0u);
    EXPECT_EQ(r->window_source, "");
    EXPECT_EQ(r->used_tokens, 1'200'000u);
  }
  EXPECT_EQ(log.count("context fill is larger than the window it was matched to"), 1u);
  EXPECT_EQ(log.count("ctx-c1"), 1u);
}

TEST(ContextWindow, CompactionPointFromLaunchOrSettings) {
  Claude c;
  write_file(c.work / ".claude" / "settings.local.json", R"({"autoCompactWindow":150000})");
  write_file(c.config / "settings.json", R"({"autoCompactWindow":400000})");
  c.transcript("ctx-d1", 50'000, "claude-opus-5");
  c.transcript("ctx-d2", 50'000, "unknown-model");
  struct Case {
    const char* what;
    const char* id;
    ContextSettings settings;
    std::uint64_t want;
  };
  std::vector<Case> cases;
  cases.push_back({"the folder's local settings", "ctx-d1", launched({}), 150'000});
  cases.push_back({"unknown window", "ctx-d2", launched({}), 0});
  cases.push_back({"--autocompact auto", "ctx-d1", launched({"--autocompact", "auto"}), 0});
  cases.push_back({"--autocompact value", "ctx-d1", launched({"--autocompact=300k"}), 300'000});
  cases.push_back(
      {"environment first", "ctx-d1", launched({"--autocompact=300k"}, {{"CLAUDE_CODE_AUTO_COMPACT_WINDOW", "250000"}}), 250'000});
  cases.push_back({"not below the window", "ctx-d1", launched({"--autocompact=2m"}), 0});
  for (auto& k : cases) {
    auto r = c.measure(k.id, k.settings);
    ASSERT_TRUE(r) << k.what;
    EXPECT_EQ(r->compact_tokens, k.want) << k.what;
  }
  // The session's own config folder stands in for the default one.
  fs::remove(c.work / ".claude" / "settings.local.json");
  auto own = c.dir.path() / "own";
  write_file(own / "settings.json", R"({"autoCompactWindow":500000})");
  EXPECT_EQ(c.measure("ctx-d1", launched({}))->compact_tokens, 400'000u);
  EXPECT_EQ(c.measure("ctx-d1", launched({}, {{"CLAUDE_CONFIG_DIR", own.string()}}))->compact_tokens, 500'000u);
}

TEST(ContextWindow, AnUnreadableRoundKeepsTheLastFill) {
  Claude c;
  auto s = launched({});
  c.transcript("ctx-e1", 300'000, "unknown-model", 0, true);
  auto first = c.measure("ctx-e1", s);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->cache);
  EXPECT_EQ(first->cache->second, 300u);
  fs::remove(c.transcript_path("ctx-e1"));
  auto later = c.measure("ctx-e1", s);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->used_tokens, first->used_tokens) << "the fill of the last reading";
  EXPECT_EQ(later->at, first->at);
  EXPECT_EQ(later->model, "unknown-model");
  EXPECT_EQ(later->window_source, "usage") << "the window is worked out again";
  EXPECT_EQ(later->cache, std::nullopt);
}

// A Codex rollout of `thread` whose last token count carries `info`.
fs::path rollout(const fs::path& home, const std::string& thread, const std::string& info) {
  auto p = home / "sessions" / "2026" / "12" / "17" / ("rollout-2026-12-17T04-00-00-" + thread + ".jsonl");
  write_file(p, R"({"timestamp":"2026-12-17T04:00:00.000Z","type":"session_meta","payload":{"id":")" + thread +
                    R"(","session_id":")" + thread + R"(","cwd":"/w","timestamp":"2026-12-17T04:00:00.000Z"}})"
                    "\n"
                    R"({"timestamp":"2026-12-17T04:00:09.000Z","type":"event_msg","payload":{"type":"token_count","info":)" +
                    info + "}}\n");
  return p;
}

TEST(ContextWindow, CodexFillAgainstItsRolloutsWindow) {
  testkit::TempDir dir;
  auto home = dir.path() / "codex";
  const std::string t1 = "c0dec0de-0000-4000-8000-000000000001", t2 = "c0dec0de-0000-4000-8000-000000000002",
                    t3 = "c0dec0de-0000-4000-8000-000000000003";
  auto p1 = rollout(home, t1, R"({"last_token_usage":{"total_tokens":5000},"model_context_window":272000})");
  rollout(home, t2, R"({"last_token_usage":{"total_tokens":5000}})");
  rollout(home, t3, R"({"last_token_usage":{"total_tokens":300000},"model_context_window":272000})");
  auto measure = [&](const std::string& id) {
    auto index = xs::RolloutIndex::build(home);
    return context::measure(true, id, std::nullopt, ContextSettings{}, dir.path(), nullptr, &index);
  };
  auto r = measure(t1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->used_tokens, 5000u);
  EXPECT_EQ(r->window_tokens, 272'000u);
  EXPECT_EQ(r->window_source, "rollout");
  EXPECT_EQ(r->model, "");
  EXPECT_EQ(measure(t2)->window_tokens, 0u) << "no window in the token count";
  EXPECT_EQ(measure(t3)->window_tokens, 0u) << "a fill over the window";
  fs::remove(p1);
  r = measure(t1);
  ASSERT_TRUE(r) << "the last fill and window are kept";
  EXPECT_EQ(r->used_tokens, 5000u);
  EXPECT_EQ(r->window_tokens, 272'000u);
}

TEST(ContextMemory, LargeFillEvidenceAndTheCap) {
  const std::string id = "ctx-mem-1";
  remember(id, NewFill{250'000, 1, "model-a"}, true, 0);
  auto e = remember(id, NewFill{10'000, 2, "model-a"}, false, 0);
  EXPECT_TRUE(e.above_200k) << "kept after a compaction on the same model";
  e = remember(id, NewFill{10'000, 3, ""}, false, 0);
  EXPECT_EQ(e.model, "model-a") << "a fill without a model name keeps the known one";
  EXPECT_TRUE(e.above_200k);
  e = remember(id, NewFill{10'000, 4, "model-b"}, false, 0);
  EXPECT_FALSE(e.above_200k) << "a switch of model starts afresh";
  e = remember(id, std::nullopt, true, 0);
  EXPECT_TRUE(e.above_200k);
  EXPECT_EQ(e.at, 4);

  // Past 4,095 agents the memory is emptied before a new one is added.
  for (int i = 0; memory_size() < 4'096; ++i)
    remember("ctx-mem-fill-" + std::to_string(i), NewFill{1, 1, "m"}, false, 0);
  EXPECT_EQ(remember(id, std::nullopt, false, 0).model, "model-b") << "a known agent empties nothing";
  EXPECT_EQ(memory_size(), 4'096u);
  remember("ctx-mem-new", NewFill{1, 1, "m"}, false, 0);
  EXPECT_EQ(memory_size(), 1u);
  EXPECT_EQ(remember(id, std::nullopt, false, 0).model, std::nullopt);
}

// ---- the agent's own report merged into the reading -------------------------

ContextReading scan_reading(std::uint64_t used, std::uint64_t window, std::string source = "usage") {
  ContextReading r;
  r.used_tokens = used;
  r.window_tokens = window;
  r.window_source = std::move(source);
  r.at = 111;
  r.model = "claude-opus-5";
  r.cache = std::make_pair(std::int64_t{5'000}, std::uint32_t{300});
  r.compact_tokens = 150'000;
  return r;
}

TEST(ContextMerge, FillFromTheFilesFirstThenTheAgent) {
  session::AgentReport agent;
  agent.at = 222;
  agent.context_tokens = 40'000;
  agent.model = "agent-model";
  EXPECT_FALSE(merge_context_reading(std::nullopt, nullptr));
  session::AgentReport tokenless;
  tokenless.context_window = 200'000;
  EXPECT_FALSE(merge_context_reading(std::nullopt, &tokenless)) << "a report without a fill";

  auto from_agent = merge_context_reading(std::nullopt, &agent);
  ASSERT_TRUE(from_agent);
  EXPECT_EQ(from_agent->used_tokens, 40'000u);
  EXPECT_EQ(from_agent->at, 222);
  EXPECT_EQ(from_agent->model, "agent-model");
  EXPECT_EQ(from_agent->window_tokens, 0u);
  EXPECT_EQ(from_agent->window_source, "");
  EXPECT_FALSE(from_agent->cache);

  auto scan = scan_reading(60'000, 200'000);
  scan.model = "";
  auto both = merge_context_reading(scan, &agent);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->used_tokens, 60'000u);
  EXPECT_EQ(both->at, 111);
  EXPECT_EQ(both->model, "") << "the files' model even when empty";
  EXPECT_EQ(both->cache, scan.cache);
}

TEST(ContextMerge, WindowOnlyWhereTheFillFitsIt) {
  struct Case {
    const char* what;
    std::uint64_t used, scan_window;
    std::optional<std::uint64_t> agent_window;
    std::uint64_t want;
    const char* source;
    std::uint64_t compact;
  } cases[] = {
      {"the agent's window first", 60'000, 200'000, 1'000'000, 1'000'000, "agent", 150'000},
      {"the agent reports none", 60'000, 200'000, std::nullopt, 200'000, "usage", 150'000},
      {"the agent's window is 0", 60'000, 200'000, 0, 200'000, "usage", 150'000},
      {"a fill above the agent's window", 300'000, 1'000'000, 200'000, 1'000'000, "usage", 150'000},
      {"a fill above both windows", 300'000, 200'000, 250'000, 0, "", 0},
      {"a fill exactly at the agent's window", 200'000, 0, 200'000, 200'000, "agent", 150'000},
      {"compaction beyond the chosen window", 60'000, 1'000'000, 100'000, 100'000, "agent", 0},
  };
  for (const auto& c : cases) {
    session::AgentReport agent;
    agent.context_window = c.agent_window;
    auto r = merge_context_reading(scan_reading(c.used, c.scan_window), &agent);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->window_tokens, c.want) << c.what;
    EXPECT_EQ(r->window_source, c.source) << c.what;
    EXPECT_EQ(r->compact_tokens, c.compact) << c.what;
  }
}

TEST(ContextMerge, TheAgentsCacheCompactionPointAndBackgroundCounts) {
  using Cache = std::optional<std::pair<std::int64_t, std::uint32_t>>;
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* what;
    std::int64_t ttl;
    bool known;
    std::optional<std::int64_t> ends;
    Cache want;
  } cases[] = {
      {"the agent's cache", 300'000, true, 1'000'300'000, Cache{{1'000'000'000, 300}}},
      {"its time to live is not known", 300'000, false, 1'000'300'000, Cache{{5'000, 300}}},
      {"no end given", 300'000, true, std::nullopt, Cache{{5'000, 300}}},
      {"no time to live", 0, true, 1'000'300'000, Cache{{5'000, 300}}},
      {"seconds beyond 32 bits", 4'294'967'296'000, true, 5'000'000'000'000, Cache{{5'000, 300}}},
      {"the start would overflow", 10, true, kMin + 5, std::nullopt},
  };
  for (const auto& c : cases) {
    session::AgentReport agent;
    agent.cache_ttl_ms = c.ttl;
    agent.is_cache_ttl_known = c.known;
    agent.cache_ends_at = c.ends;
    auto r = merge_context_reading(scan_reading(60'000, 200'000), &agent);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cache, c.want) << c.what;
  }

  session::AgentReport agent;
  agent.compact_at_percent = 80;
  agent.compact_at_source = "settings";
  agent.bg_shells = 2;
  agent.forks = 1;
  auto r = merge_context_reading(scan_reading(60'000, 200'000), &agent);
  EXPECT_EQ(r->compact_at_percent, std::optional<std::uint8_t>(80));
  EXPECT_EQ(r->compact_at_source, "settings");
  EXPECT_EQ(r->bg_shells, std::optional<std::uint32_t>(2));
  EXPECT_EQ(r->forks, std::optional<std::uint32_t>(1));
  EXPECT_EQ(r->agents, std::nullopt);
  agent.compact_at_percent = 100;
  r = merge_context_reading(scan_reading(60'000, 200'000), &agent);
  EXPECT_EQ(r->compact_at_percent, std::nullopt) << "100 percent is no compaction point";
  EXPECT_EQ(r->compact_at_source, "");
  r = merge_context_reading(scan_reading(60'000, 200'000), nullptr);
  EXPECT_EQ(r->bg_shells, std::nullopt);
  EXPECT_EQ(*r, scan_reading(60'000, 200'000)) << "without a report the files' reading stands as it is";
}

}  // namespace
}  // namespace brisel::runner::context
