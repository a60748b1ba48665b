#include "agent_state/claude/history.hpp"

#include <gtest/gtest.h>

#include "agent_state/claude/folders.hpp"
#include "agent_state/claude/transcript.hpp"
#include "agent_state/fixture_files.hpp"
#include "testkit/testkit.hpp"

namespace brisel::agent_state::claude_state {
namespace {

using testing::write_file;
namespace fs = std::filesystem;

std::string row(const std::string& sid, std::int64_t ts, const std::string& project, const std::string& display) {
  std::string r = "{\"sessionId\":\"" + sid + "\",\"timestamp\":" + std::to_string(ts);
  if (!project.empty()) r += ",\"project\":\"" + project + "\"";
  if (!display.empty()) r += ",\"display\":\"" + display + "\"";
  return r + "}\n";
}

TEST(ClaudeHistory, RecordsAndViews) {
  testkit::TempDir dir;
  const fs::path c = dir.path();
  EXPECT_TRUE(read_history(c).empty());
  EXPECT_TRUE(last_prompts(c).empty());
  EXPECT_TRUE(recent_projects(c).empty());
  write_file(history_path(c),
             R"({"display":"all","timestamp":5,"project":"/p","sessionId":"s0","extra":[1]})"
             "\n"
             R"({"display":"x","timestamp":"5","sessionId":"s0"})"
             "\n"
             R"({"display":"x","timestamp":5.5,"sessionId":"s0"})"
             "\nnot json\n\n    \n" +
                 row("a", 100, "p1", "a") + row("a", 200, "p2", "b\\nc") + row("b", 300, "p1", "") +
                 R"({"sessionId":"c","project":"p3"})"
                 "\n" +
                 row("", 500, "", "x") + R"({"timestamp":400,"project":"p1"})");
  auto recs = read_history(c);
  ASSERT_EQ(recs.size(), 7u);
  EXPECT_EQ(recs[0], (HistoryRecord{5, "s0", "/p", "all"}));
  auto prompts = last_prompts(c);
  EXPECT_EQ(prompts.size(), 3u);
  EXPECT_EQ(prompts["a"], "b c");
  EXPECT_EQ(prompts["b"], "");
  EXPECT_EQ(recent_projects(c), (std::vector<std::string>{"p1", "p2", "/p"}));

  write_file(history_path(c), row("a", 200, "", "late") + row("a", 200, "", "later") + row("a", 100, "", "old"));
  EXPECT_EQ(last_prompts(c)["a"], "later");
}

TEST(ClaudeRecent, GatheringOrderingAndTranscripts) {
  testkit::TempDir dir;
  const fs::path c = dir.path();
  EXPECT_TRUE(recent_sessions(c).empty());
  write_file(history_path(c), row("s", 100, "p1", "one") + row("s", 300, "p2", "three") + row("s", 200, "", "two") +
                                  row("t", 100, "p1", "x") + row("t", 300, "", "") + row("t", 200, "p2", "y") +
                                  row("u", 250, "C:\\\\w", "u"));
  auto list = recent_sessions(c);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].conversation, "s");
  EXPECT_EQ(list[0].count, 3u);
  EXPECT_EQ(list[0].first_ts, 100);
  EXPECT_EQ(list[0].last_ts, 300);
  EXPECT_EQ(list[0].last_prompt, "three");
  EXPECT_EQ(list[0].folder, "p2");
  EXPECT_EQ(list[1].conversation, "t");
  EXPECT_EQ(list[1].last_prompt, "");
  EXPECT_EQ(list[1].folder, "p1");
  EXPECT_EQ(list[2].machine, MachineKind::Win);
  EXPECT_TRUE(recent_sessions(c, 0).empty());
  EXPECT_EQ(recent_sessions(c, 1).size(), 1u);

  // A transcript's turn end moves its session to its own time, with its titles.
  write_file(c / "projects/-w/u.jsonl",
             R"({"type":"assistant","timestamp":"1970-01-01T00:00:00.500Z"})"
             "\n"
             R"({"type":"custom-title","customTitle":"Named"})"
             "\n");
  list = recent_sessions(c);
  EXPECT_EQ(list[0].conversation, "u");
  EXPECT_EQ(list[0].last_ts, 500);
  EXPECT_EQ(list[0].title, "Named");
}

TEST(ClaudeRecent, MachinesLimitsAndTies) {
  EXPECT_EQ(machine_of("/home/me/app"), MachineKind::Wsl);
  EXPECT_EQ(machine_of("c:"), MachineKind::Win);
  EXPECT_EQ(machine_of("D:\\x"), MachineKind::Win);
  EXPECT_EQ(machine_of("rel/x"), MachineKind::Unknown);
  EXPECT_EQ(machine_of("x"), MachineKind::Unknown);
  EXPECT_EQ(machine_of(""), MachineKind::Unknown);
  EXPECT_STREQ(machine_text(MachineKind::Wsl), "wsl");

  testkit::TempDir dir;
  std::string text;
  for (int i = 0; i < 80; ++i) text += row("s" + std::to_string(i), 1000 + i, "/p", "x");
  text += row("tie-b", 5000, "/p", "") + row("tie-a", 5000, "/p", "");
  write_file(history_path(dir.path()), text);
  auto list = recent_sessions(dir.path());
  ASSERT_EQ(list.size(), kRecentDefaultLimit);
  EXPECT_EQ(list[0].conversation, "tie-a");
  EXPECT_EQ(list[1].conversation, "tie-b");
  EXPECT_EQ(list.back().conversation, "s32");

  // Old sessions with transcripts that cannot make the list are not read.
  for (int i = 0; i < 10; ++i)
    write_file(dir.path() / "projects/-p" / ("s" + std::to_string(i) + ".jsonl"), "{}\n");
  auto before = transcript::files_opened();
  std::vector<fs::path> old;
  for (int i = 0; i < 10; ++i) old.push_back(dir.path() / "projects/-p" / ("s" + std::to_string(i) + ".jsonl"));
  for (const auto& p : old) fs::last_write_time(p, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{}));
  recent_sessions(dir.path(), 5);
  EXPECT_EQ(transcript::files_opened(), before);
}

}  // namespace
}  // namespace brisel::agent_state::claude_state
