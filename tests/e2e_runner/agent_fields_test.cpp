#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <thread>
#include <fstream>
#include <sstream>

#include "agent_state/claude/folders.hpp"
#include "agent_state/claude/transcript_index.hpp"
#include "agent_state/fake_agents.hpp"
#include "real_runner.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::runner::link;
using namespace brisel::runner::link::testing;
using brisel::runner::requests::testing::RealRunner;
using brisel::testkit::wait_until;


// The session list of a runner with a fake Claude Code session: the agent
// fields come from the agent's own files (its live record, transcript and
// history), the live instance is found inside the session's process tree,
// and the activity and context events follow the reply, with the agent
// monitor running beside it. The folder's own Claude settings give the
// model the window is matched by and the fill the agent compacts at.
TEST(AgentFields, SessionListShowsTheFakeAgentsState) {
  testkit::TempHome home;
  testkit::TempDir folder;
  const auto config = home.home() / ".claude";
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RealRunner runner(
      pool, [&](RunnerConfig& c) { c.programs.push_back(requests::testing::fake_claude_type(config, {{"FAKE_TITLE", "Parser work"}})); }, /*agent_monitor=*/true);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = runner.connect(ended);
  std::filesystem::create_directories(folder.path() / ".claude");
  std::ofstream(folder.path() / ".claude" / "settings.json")
      << R"({"model":"fake-model[1m]","autoCompactWindow":150000})";
  runner(hub->request(req_json("spawn", 1, ",\"session_type\":\"claude\",\"cwd\":\"" + folder.path().string() + "\"")));
  auto spawned = runner(hub->reply(1));
  ASSERT_TRUE(spawned && spawned->name == "spawned") << (spawned ? spawned->json : "no reply");
  auto sid = member_of(spawned->json, "session_id").value_or("");
  ASSERT_FALSE(sid.empty());
  // The fake agent writes its live record once it runs.
  ASSERT_TRUE(wait_until([&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(config / "sessions", ec))
      if (e.path().extension() == ".json") return true;
    return false;
  }));

  runner(hub->request(req_json("list", 10)));
  auto list = runner(hub->reply(10));
  ASSERT_TRUE(list && list->name == "sessions");
  const auto& json = list->json;
  EXPECT_NE(json.find("\"session_name\":\"Parser work\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"last_prompt\":\"hello\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"peer_ref\":\""), std::string::npos) << json;
  auto activity = runner(hub->event("activity"));
  ASSERT_TRUE(activity);
  EXPECT_NE(activity->json.find(sid), std::string::npos);
  auto context = runner(hub->event("context"));
  ASSERT_TRUE(context);
  EXPECT_NE(context->json.find("\"used_tokens\":100"), std::string::npos) << context->json;
  EXPECT_NE(context->json.find("\"window_tokens\":1000000"), std::string::npos) << context->json;
  EXPECT_NE(context->json.find("\"window_source\":\"launch\""), std::string::npos) << context->json;
  EXPECT_NE(context->json.find("\"compact_tokens\":150000"), std::string::npos) << context->json;

  runner(hub->request(req_json("kill", 50, ",\"session_id\":\"" + sid + "\"")));
  ASSERT_TRUE(runner(hub->reply(50)));
  hub->drop();
  ASSERT_TRUE(wait_until([&] { return ended->load(); }));
  runner.shut_down();
}

namespace {

// The session's entry of a fresh session list.
std::optional<protocol::SessionInfo> listed(RealRunner& runner, HubDriver& hub, std::uint64_t id,
                                            const std::string& sid) {
  runner(hub.request(req_json("list", id)));
  auto frame = runner(hub.reply(id));
  if (!frame) return std::nullopt;
  auto read = protocol::read_reply(frame->json);
  auto* list = read ? std::get_if<protocol::reply::Sessions>(&*read) : nullptr;
  if (!list) return std::nullopt;
  for (const auto& e : list->sessions)
    if (e.session_id.to_string() == sid) return e;
  return std::nullopt;
}

std::string iso_time(std::int64_t unix_ms) {
  std::time_t secs = unix_ms / 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(unix_ms % 1000));
  return out;
}

}  // namespace

// A Claude Code session whose agent reports that it waits under a usage
// limit: the list shows the limit; once its reset time has passed, the agent
// monitor marks the session unread (quietly) and the list shows the limit as
// over while the agent still waits.
TEST(AgentFields, ALimitTheAgentWaitsUnderEndsThroughTheLink) {
  namespace cs = brisel::agent_state::claude_state;
  testkit::TempHome home;
  testkit::TempDir folder;
  const auto config = home.home() / ".claude";
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RealRunner runner(
      pool, [&](RunnerConfig& c) { c.programs.push_back(requests::testing::fake_claude_type(config)); },
      /*agent_monitor=*/true);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = runner.connect(ended);
  runner(hub->request(req_json("spawn", 1, ",\"session_type\":\"claude\",\"cwd\":\"" + folder.path().string() + "\"")));
  auto spawned = runner(hub->reply(1));
  ASSERT_TRUE(spawned && spawned->name == "spawned") << (spawned ? spawned->json : "no reply");
  auto sid = member_of(spawned->json, "session_id").value_or("");
  const auto transcript =
      cs::projects_dir(config) / cs::project_folder_name(folder.path().string()).value_or("x") / (sid + ".jsonl");
  std::uint64_t next_id = 10;
  // Asks for the list a few times a second until `done` holds of the entry.
  std::optional<protocol::SessionInfo> entry;
  auto list_until = [&](const std::function<bool(const protocol::SessionInfo&)>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      entry = listed(runner, *hub, next_id++, sid);
      if (entry && done(*entry)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  };
  // The agent waits and the session has left its start.
  ASSERT_TRUE(list_until([&](const protocol::SessionInfo& e) {
    return std::filesystem::exists(transcript) && e.state == protocol::SessionState::waiting && !e.starting;
  }));

  const auto now = static_cast<std::int64_t>(runtime::now_ms());
  // Far enough ahead for the monitor (a round every 2 s) to see the limit
  // before it ends, also on a loaded machine.
  const std::int64_t reset = now + 12'000;
  std::ofstream(transcript, std::ios::app)
      << R"({"type":"assistant","uuid":"a9","isApiErrorMessage":true,"error":"rate_limit","timestamp":")" << iso_time(now)
      << R"(","message":{"role":"assistant","content":[{"type":"text","text":"limit reached"}]}})" << "\n";
  session::AgentReport report;
  report.rate_limits = std::vector<session::AgentRateLimit>{{"five_hour", 100.0, reset}};
  bool stored = false;
  for (const auto& entry : runner.state.sessions->handles())
    if (auto* live = dynamic_cast<LiveSession*>(entry.get()); live && entry->id() == sid) {
      session::SessionHandle shared = live->handle();  // a copy shares the session's cells
      shared.store_agent_status(report, sid);
      stored = true;
    }
  ASSERT_TRUE(stored);

  ASSERT_TRUE(list_until([](const protocol::SessionInfo& e) { return e.rate_limited.has_value(); }));
  EXPECT_EQ(entry->rate_limited, (protocol::RateLimited{std::string("five_hour"), reset, false}));

  ASSERT_TRUE(list_until([](const protocol::SessionInfo& e) { return e.rate_limited && e.rate_limited->over; }));
  EXPECT_EQ(entry->rate_limited, (protocol::RateLimited{std::string("five_hour"), reset, true}));
  EXPECT_EQ(entry->state, protocol::SessionState::waiting);
  // The session went unread by itself once it waited; the end of the limit
  // marks it again, quietly, from the time the monitor saw the limit end.
  // (The list's own unread events follow each reply, so there are many.)
  std::optional<FrameView> unread;
  for (auto n = 2 * (next_id - 10) + 5; n > 0; --n) {
    unread = runner(hub->event("unread"));
    if (!unread || unread->json.find("\"quiet\":true") != std::string::npos) break;
  }
  ASSERT_TRUE(unread);
  EXPECT_NE(unread->json.find("\"unread\":true"), std::string::npos) << unread->json;
  EXPECT_NE(unread->json.find("\"quiet\":true"), std::string::npos) << unread->json;
  EXPECT_GE(std::stoll(member_of(unread->json, "unread_since").value_or("0")), reset) << unread->json;

  runner(hub->request(req_json("kill", 5, ",\"session_id\":\"" + sid + "\"")));
  ASSERT_TRUE(runner(hub->reply(5)));
  hub->drop();
  ASSERT_TRUE(wait_until([&] { return ended->load(); }));
  runner.shut_down();
}

namespace {

const protocol::RecentInfo* recent_row(const std::vector<protocol::RecentInfo>& rows, const std::string& id) {
  for (const auto& r : rows)
    if (r.session_id == id) return &r;
  return nullptr;
}

std::string spawn_in(RealRunner& runner, HubDriver& hub, std::uint64_t id, const std::string& type,
                     const std::filesystem::path& cwd) {
  runner(hub.request(req_json("spawn", id, ",\"session_type\":\"" + type + "\",\"cwd\":\"" + cwd.string() + "\"")));
  auto spawned = runner(hub.reply(id));
  if (!spawned || spawned->name != "spawned") return {};
  return member_of(spawned->json, "session_id").value_or("");
}

}  // namespace

// The recent conversations of both agents through the link: the runner's
// own sessions own their conversations, programs running outside the runner
// are shown with their process, and an outside Claude Code program whose
// conversation is in no history still gets its row.
TEST(RecentConversations, BothAgentsThroughTheLink) {
  namespace fs = std::filesystem;
  testkit::TempHome home;
  testkit::TempDir work;
  const auto config = home.home() / ".claude";
  const auto codex = home.home() / ".codex";
  const std::string own_thread = "0199bbbb-0000-7000-8000-000000000001";
  const std::string outside_thread = "0199bbbb-0000-7000-8000-000000000002";
  const std::string outside_claude = "0199bbbb-0000-7000-8000-000000000003";
  const std::string unlisted_claude = "0199bbbb-0000-7000-8000-000000000004";
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RealRunner runner(pool, [&](RunnerConfig& c) {
    c.programs.push_back(requests::testing::fake_claude_type(config));
    c.programs.push_back(requests::testing::fake_codex_type(codex, own_thread));
    c.allowed_roots = {RootItem{work.path().string(), 0}};
  });
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = runner.connect(ended);
  fs::create_directories(work.path() / "c");
  fs::create_directories(work.path() / "x");
  auto claude_sid = spawn_in(runner, *hub, 1, "claude", work.path() / "c");
  auto codex_sid = spawn_in(runner, *hub, 2, "codex", work.path() / "x");
  ASSERT_FALSE(claude_sid.empty());
  ASSERT_FALSE(codex_sid.empty());

  using agent_state::testing::FakeAgent;
  FakeAgent busy("claude", work.path() / "outside", {{"CLAUDE_CONFIG_DIR", config.string()},
                                                    {"FAKE_SESSION_ID", outside_claude}, {"FAKE_STATUS", "BUSY"}});
  FakeAgent unlisted("claude", work.path() / "unlisted",
                     {{"CLAUDE_CONFIG_DIR", config.string()}, {"FAKE_SESSION_ID", unlisted_claude}});
  FakeAgent other("codex", work.path() / "other", {{"CODEX_HOME", codex.string()}, {"FAKE_SESSION_ID", outside_thread}});
  // The runner's own programs have written their files too.
  ASSERT_TRUE(wait_until([&] {
    std::error_code ec;
    int records = 0, rollouts = 0;
    for (const auto& e : fs::directory_iterator(config / "sessions", ec)) records += e.path().extension() == ".json";
    for (const auto& e : fs::recursive_directory_iterator(codex / "sessions", ec)) rollouts += e.is_regular_file();
    return records == 3 && rollouts == 2;
  }));
  // Only the history line of the unlisted program goes.
  {
    std::ifstream in(agent_state::claude_state::history_path(config));
    std::stringstream kept;
    for (std::string line; std::getline(in, line);)
      if (line.find(unlisted_claude) == std::string::npos) kept << line << "\n";
    in.close();
    std::ofstream(agent_state::claude_state::history_path(config), std::ios::trunc) << kept.str();
  }

  runner(hub->request(req_json("list_recent", 10)));
  auto reply = runner(hub->reply(10));
  ASSERT_TRUE(reply && reply->name == "recent") << (reply ? reply->json : "no reply");
  auto read = protocol::read_reply(reply->json);
  ASSERT_TRUE(read);
  auto* recent = std::get_if<protocol::reply::Recent>(&*read);
  ASSERT_TRUE(recent);
  const auto& rows = recent->recent;

  const protocol::RecentInfo* mine = nullptr;
  for (const auto& r : rows)
    if (r.session_type == "claude" && r.live_session_id && r.live_session_id->to_string() == claude_sid) mine = &r;
  ASSERT_TRUE(mine) << reply->json;
  EXPECT_TRUE(mine->owned);
  EXPECT_FALSE(mine->external);
  EXPECT_EQ(mine->state, protocol::SessionState::waiting);
  EXPECT_EQ(mine->last_prompt, "hello");
  EXPECT_TRUE(mine->transcript_exists && mine->dir_exists && mine->under_root);

  const auto* outside = recent_row(rows, outside_claude);
  ASSERT_TRUE(outside) << reply->json;
  EXPECT_FALSE(outside->owned);
  ASSERT_TRUE(outside->external);
  EXPECT_EQ(outside->external->pid, static_cast<std::uint32_t>(busy.pid()));
  EXPECT_EQ(outside->external->kind, "interactive");
  EXPECT_EQ(outside->state, protocol::SessionState::working);
  EXPECT_TRUE(outside->transcript_exists);

  const auto* stray = recent_row(rows, unlisted_claude);
  ASSERT_TRUE(stray) << reply->json;
  ASSERT_TRUE(stray->external);
  EXPECT_EQ(stray->external->pid, static_cast<std::uint32_t>(unlisted.pid()));
  EXPECT_EQ(stray->state, protocol::SessionState::waiting);
  EXPECT_FALSE(stray->transcript_exists);
  EXPECT_EQ(stray->count, 0u);

  const auto* thread = recent_row(rows, own_thread);
  ASSERT_TRUE(thread) << reply->json;
  EXPECT_TRUE(thread->owned);
  EXPECT_EQ(thread->live_session_id->to_string(), codex_sid);
  EXPECT_EQ(thread->state, protocol::SessionState::waiting);

  const auto* foreign = recent_row(rows, outside_thread);
  ASSERT_TRUE(foreign) << reply->json;
  EXPECT_FALSE(foreign->owned);
  ASSERT_TRUE(foreign->external);
  EXPECT_EQ(foreign->external->pid, static_cast<std::uint32_t>(other.pid()));
  EXPECT_EQ(foreign->state, protocol::SessionState::running);
  // Each conversation once.
  EXPECT_EQ(rows.size(), 5u) << reply->json;

  for (std::uint64_t i = 0; i < 2; ++i) {
    const auto& sid = i == 0 ? claude_sid : codex_sid;
    runner(hub->request(req_json("kill", 50 + i, ",\"session_id\":\"" + sid + "\"")));
    ASSERT_TRUE(runner(hub->reply(50 + i)));
  }
  hub->drop();
  ASSERT_TRUE(wait_until([&] { return ended->load(); }));
  runner.shut_down();
}
