#include "runner/requests/recent_list.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "agent_state/claude/folders.hpp"
#include "agent_state/codex/home.hpp"
#include "testkit/testkit.hpp"

namespace brisel::runner::requests {
namespace {

namespace fs = std::filesystem;
namespace cs = agent_state::claude_state;
namespace xs = agent_state::codex_state;
using protocol::SessionState;

void write_file(const fs::path& p, const std::string& text, bool append = false) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << text;
}

wire::Uuid uuid(std::uint8_t n) {
  wire::Uuid u{};
  u.bytes[15] = n;
  return u;
}

// Claude Code's files of one conversation: a history line, and a transcript
// whose last line is `last` (none: no transcript).
void claude_conversation(const fs::path& config, const std::string& id, const std::string& folder, std::int64_t ts,
                         const std::string& prompt, const std::string& last = "") {
  write_file(cs::history_path(config),
             "{\"display\":\"" + prompt + "\",\"timestamp\":" + std::to_string(ts) + ",\"project\":\"" + folder +
                 "\",\"sessionId\":\"" + id + "\"}\n",
             true);
  if (last.empty()) return;
  auto project = cs::project_folder_name(folder).value_or("unknown");
  write_file(cs::projects_dir(config) / project / (id + ".jsonl"),
             "{\"type\":\"user\",\"sessionId\":\"" + id + "\",\"uuid\":\"u1\",\"timestamp\":\"2026-12-17T04:00:00.000Z\","
             "\"message\":{\"role\":\"user\",\"content\":\"" + prompt + "\"}}\n" + last + "\n");
}

// A Codex rollout of one thread in `folder` whose last event is `event`.
void codex_thread(const fs::path& home, const std::string& id, const std::string& folder, const std::string& event) {
  write_file(xs::sessions_dir(home) / "2026/12/17" / ("rollout-2026-12-17T04-00-00-" + id + ".jsonl"),
             "{\"timestamp\":\"2026-12-17T04:00:00.000Z\",\"type\":\"session_meta\",\"payload\":{\"session_id\":\"" + id +
                 "\",\"id\":\"" + id + "\",\"cwd\":\"" + folder +
                 "\",\"timestamp\":\"2026-12-17T04:00:00.000Z\"}}\n"
                 "{\"timestamp\":\"2026-12-17T04:00:01.000Z\",\"type\":\"event_msg\",\"payload\":{\"type\":\"" +
                 event + "\"}}\n");
}

const protocol::RecentInfo* row(const std::vector<protocol::RecentInfo>& rows, const std::string& id) {
  for (const auto& r : rows)
    if (r.session_id == id) return &r;
  return nullptr;
}

struct Fixture {
  testkit::TempDir dir;
  fs::path claude = dir.path() / "claude";
  fs::path codex = dir.path() / "codex";
  fs::path work = dir.path() / "work";
  RecentJob job() const {
    RecentJob j;
    j.claude_dir = claude;
    j.codex_home = codex;
    j.rows.roots = {dir.path().string()};
    j.rows.ended = EndedStates::open(std::nullopt);
    j.maintainer = MaintainerFolder::of_home(dir.path() / "home");
    j.now_ms = 1'797'480'100'000;
    return j;
  }
};

// Who holds each conversation: a runner session owns its Claude Code
// conversation (state from the transcript's tail) and every Codex thread of
// its folder, even one it does not run; nobody holds the rest.
TEST(RecentConversations, OwnersStatesAndTitles) {
  Fixture f;
  fs::create_directories(f.work / "a");
  const std::string a = (f.work / "a").string(), b = (f.work / "b").string();
  const std::string tid = "0199aaaa-0000-7000-8000-000000000001";
  claude_conversation(f.claude, "own-1", a, 1000, "first",
                      R"({"type":"system","subtype":"turn_duration","timestamp":"2026-12-17T04:00:06.000Z"})");
  claude_conversation(f.claude, "free-1", b, 2000, "second");
  write_file(cs::jobs_dir(f.claude) / "free" / "state.json", R"({"name":"Job name","nameSource":"user"})");
  codex_thread(f.codex, tid, a, "task_complete");
  write_file(xs::sessions_dir(f.codex).parent_path() / "session_index.jsonl",
             "{\"id\":\"" + tid + "\",\"thread_name\":\"Thread name\",\"updated_at\":\"x\"}\n");

  auto job = f.job();
  job.live = {{a, uuid(1), false, "own-1"}, {a + "/", uuid(2), true, "0199aaaa-0000-7000-8000-0000000000ff"}};
  auto rows = recent_conversations(job);

  const auto* owned = row(rows, "own-1");
  ASSERT_TRUE(owned);
  EXPECT_TRUE(owned->owned);
  EXPECT_EQ(owned->live_session_id, uuid(1));
  EXPECT_EQ(owned->state, SessionState::waiting);
  EXPECT_FALSE(owned->external);
  EXPECT_TRUE(owned->transcript_exists);
  EXPECT_TRUE(owned->dir_exists);
  EXPECT_TRUE(owned->under_root);
  EXPECT_EQ(owned->session_type, "claude");
  EXPECT_EQ(owned->machine, "wsl");
  EXPECT_EQ(owned->last_prompt, "first");

  const auto* free = row(rows, "free-1");
  ASSERT_TRUE(free);
  EXPECT_FALSE(free->owned);
  EXPECT_FALSE(free->live_session_id);
  EXPECT_FALSE(free->state);
  EXPECT_FALSE(free->transcript_exists);
  EXPECT_FALSE(free->dir_exists);
  EXPECT_EQ(free->title, "Job name");

  const auto* thread = row(rows, tid);
  ASSERT_TRUE(thread) << rows.size();
  EXPECT_TRUE(thread->owned);
  EXPECT_EQ(thread->live_session_id, uuid(2));
  EXPECT_EQ(thread->state, SessionState::waiting);
  EXPECT_EQ(thread->title, "Thread name");
  EXPECT_TRUE(thread->transcript_exists);
  EXPECT_EQ(thread->session_type, "codex");
}

// The rows are newest first, equal times in id order; a limit cuts the list
// and a limit of 0 empties it.
TEST(RecentConversations, OrderAndLimit) {
  Fixture f;
  const std::string w = f.work.string();
  claude_conversation(f.claude, "b-tie", w, 500, "x");
  claude_conversation(f.claude, "a-tie", w, 500, "x");
  claude_conversation(f.claude, "newest", w, 900, "x");
  claude_conversation(f.claude, "oldest", w, 100, "x");
  auto ids = [](const std::vector<protocol::RecentInfo>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.session_id);
    return out;
  };
  EXPECT_EQ(ids(recent_conversations(f.job())), (std::vector<std::string>{"newest", "a-tie", "b-tie", "oldest"}));
  auto two = f.job();
  two.limit = 2;
  EXPECT_EQ(ids(recent_conversations(two)), (std::vector<std::string>{"newest", "a-tie"}));
  auto none = f.job();
  none.limit = 0;
  EXPECT_TRUE(recent_conversations(none).empty());
}

// The DU Rezezivovu's folder is dropped even when a session owns its
// conversation; its sub-folders are the user's.
TEST(RecentConversations, TheMaintainersFolderIsLeftOut) {
  Fixture f;
  const auto m = f.dir.path() / "home" / "maintainer";
  fs::create_directories(m / "sub");
  claude_conversation(f.claude, "own", m.string(), 100, "x");
  claude_conversation(f.claude, "own-slash", m.string() + "/", 110, "x");
  claude_conversation(f.claude, "sub", (m / "sub").string(), 200, "x");
  auto job = f.job();
  job.live = {{m.string(), uuid(1), false, "own"}};
  auto rows = recent_conversations(job);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].session_id, "sub");
}

TEST(MaintainerFolder, WhatCountsAsTheFolder) {
  testkit::TempDir dir;
  const auto home = dir.path() / "home";
  fs::create_directories(home / "maintainer" / "sub");
  fs::create_directory_symlink(home / "maintainer", dir.path() / "link");
  auto m = MaintainerFolder::of_home(home);
  struct Case {
    std::string path;
    bool is_it;
  } cases[] = {
      {(home / "maintainer").string(), true},
      {(home / "maintainer").string() + "/", true},
      {(home / "x" / ".." / "maintainer").string(), true},
      {(dir.path() / "link").string(), true},
      {(home / "maintainer" / "sub").string(), false},
      {home.string(), false},
      {"", false},
      {"//server/share/maintainer", false},
  };
  for (const auto& c : cases) EXPECT_EQ(m.contains(c.path), c.is_it) << c.path;
  EXPECT_FALSE(MaintainerFolder::of_home(std::nullopt).contains((home / "maintainer").string()));
}

TEST(RecentRows, StatusAndTitle) {
  struct Status {
    std::string text;
    SessionState state;
  } statuses[] = {{"busy", SessionState::working}, {"BuSy", SessionState::working},
                  {"IDLE", SessionState::waiting}, {"Waiting", SessionState::waiting},
                  {"busy ", SessionState::running}, {"", SessionState::running}};
  for (const auto& s : statuses) EXPECT_EQ(state_of_status(s.text), s.state) << s.text;

  RowContext ctx{{"/"}, nullptr};
  RecentEntry e{"id", "", "", "Title", "Fallback", 10, 5, 2, agent_state::MachineKind::Win};
  struct Title {
    std::optional<std::string> override_text;
    std::string title, fallback, shown;
  } titles[] = {{"Job", "Title", "Fallback", "Job"},
                {" \t\u3000", "Title", "Fallback", "Title"},
                {" \t", "", "Fallback", "Fallback"},
                {std::nullopt, "", "", ""},
                {" padded ", "Title", "", " padded "}};
  for (const auto& t : titles) {
    e.title = t.title;
    e.title_fallback = t.fallback;
    RowFacts facts;
    facts.title_override = t.override_text;
    EXPECT_EQ(row_of(ctx, e, facts).title, t.shown);
  }
  auto empty = row_of(ctx, e, {});
  EXPECT_EQ(empty.machine, "win");
  EXPECT_FALSE(empty.dir_exists);
  EXPECT_FALSE(empty.under_root);
}

// An ended state is shown only for a conversation nobody holds, and only
// when it was recorded at or after the conversation's last activity.
TEST(RecentRows, EndedStateAgainstLastActivity) {
  RowContext ctx{{}, EndedStates::open(std::nullopt)};
  ctx.ended->record("early", LastState::Failed, 99);
  ctx.ended->record("same", LastState::Done, 100);
  ctx.ended->record("late", LastState::Dead, 150);
  struct Case {
    std::string id;
    bool owned;
    bool external;
    std::optional<protocol::LastState> shown;
  } cases[] = {{"early", false, false, std::nullopt},
               {"same", false, false, protocol::LastState::done},
               {"late", false, false, protocol::LastState::dead},
               {"late", true, false, std::nullopt},
               {"late", false, true, std::nullopt},
               {"unknown-id", false, false, std::nullopt}};
  for (const auto& c : cases) {
    RecentEntry e{c.id, "/x", "", "", "", 100, 1, 1, agent_state::MachineKind::Wsl};
    RowFacts f;
    f.owned = c.owned;
    if (c.owned) f.live_session_id = uuid(1);
    if (c.external) f.external = protocol::ExternalRun{};
    EXPECT_EQ(row_of(ctx, e, f).last_state, c.shown) << c.id << c.owned << c.external;
  }
}

}  // namespace
}  // namespace brisel::runner::requests
