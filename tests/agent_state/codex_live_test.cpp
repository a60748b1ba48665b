#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include "agent_state/codex/home.hpp"
#include "agent_state/codex/processes.hpp"
#include "agent_state/codex/rollouts.hpp"
#include "agent_state/codex/writer_locks.hpp"
#include "agent_state/conversations.hpp"
#include "agent_state/fake_agents.hpp"
#include "agent_state/fixture_files.hpp"
#include "testkit/testkit.hpp"

namespace brisel::agent_state::codex_state {
namespace {

using testing::FakeAgent;
using testing::write_file;
namespace fs = std::filesystem;

const std::string kA = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kB = "1f8fad5b-d9cb-469f-a165-70867728950e";

TEST(CodexWriterLocks, HeldLocksOfBothKinds) {
  testkit::TempDir dir;
  const fs::path home = dir.path() / "codex";
  EXPECT_EQ(writer_locked_threads(home), std::nullopt);  // no lock folder
  const fs::path locks = writer_locks_dir(home);
  write_file(locks / ".coordination.lock", "");
  EXPECT_EQ(writer_locked_threads(home), std::set<std::string>{});

  FakeAgent by_flock("codex", dir.path() / "w1", {{"CODEX_HOME", home.string()}, {"FAKE_SESSION_ID", kA}});
  std::string upper = kB;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  FakeAgent by_fcntl("codex", dir.path() / "w2",
                     {{"CODEX_HOME", home.string()}, {"FAKE_SESSION_ID", upper}, {"FAKE_LOCK", "fcntl"}});
  const std::string free_id = "2f8fad5b-d9cb-469f-a165-70867728950e";
  write_file(locks / (free_id + ".lock"), "");
  write_file(locks / "not-a-uuid.lock", "");
  write_file(locks / "\xFF.lock", "");
  EXPECT_EQ(writer_locked_threads(home), (std::set<std::string>{kA, upper}));
  // The free one was left unlocked.
  int fd = ::open((locks / (free_id + ".lock")).c_str(), O_RDONLY);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);

  // The coordination lock held elsewhere: no answer.
  int coord = ::open((locks / ".coordination.lock").c_str(), O_RDONLY);
  pid_t child = ::fork();
  if (child == 0) {
    ::flock(coord, LOCK_EX);
    ::pause();
    ::_exit(0);
  }
  ::close(coord);
  EXPECT_TRUE(testkit::wait_until([&] { return !writer_locked_threads(home).has_value(); }));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// A fake codex holding its rollout open is found, and its thread with it.
TEST(CodexProcesses, OpenRolloutsOfRunningCodex) {
  testkit::TempDir dir;
  const fs::path home = dir.path() / "codex";
  EXPECT_TRUE(open_rollouts_by_process({}).empty());
  auto self = static_cast<std::uint32_t>(::getpid());
  auto first = codex_processes();
  EXPECT_EQ(std::count(first.begin(), first.end(), self), 0);

  FakeAgent a("codex", dir.path() / "w", {{"CODEX_HOME", home.string()}, {"FAKE_SESSION_ID", kA}});
  FakeAgent b("claude", dir.path() / "c", {{"CLAUDE_CONFIG_DIR", (dir.path() / "claude").string()}});
  auto pids = codex_processes();
  EXPECT_EQ(std::count(pids.begin(), pids.end(), static_cast<std::uint32_t>(a.pid())), 1);
  EXPECT_EQ(std::count(pids.begin(), pids.end(), static_cast<std::uint32_t>(b.pid())), 0);

  auto list = list_rollouts(home);
  ASSERT_EQ(list.files.size(), 1u);
  // Written another way than on disk, it still matches.
  auto other_form = fs::path(list.files[0].parent_path().string() + "/./" + list.files[0].filename().string());
  auto open = open_rollouts_by_process({other_form, dir.path() / "missing.jsonl"});
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].thread_id, kA);
  EXPECT_EQ(open[0].pid, static_cast<std::uint32_t>(a.pid()));

  // Holder lookups and the move checks on the same process.
  auto h = conversation_holder(AgentKind::Codex, kA, dir.path() / "claude", home);
  EXPECT_EQ(std::get<holder::Codex>(h).pid, static_cast<std::uint32_t>(a.pid()));
  EXPECT_EQ(std::get<std::uint32_t>(grab_decision(h)), static_cast<std::uint32_t>(a.pid()));
  EXPECT_TRUE(std::holds_alternative<holder::None>(conversation_holder(AgentKind::Codex, kB, dir.path(), home)));
  EXPECT_TRUE(codex_rollout_held_by(home, kA, static_cast<std::uint32_t>(a.pid())));
  EXPECT_TRUE(codex_rollout_held_by(home, kA, static_cast<std::uint32_t>(::getpid())));  // its parent
  EXPECT_FALSE(codex_rollout_held_by(home, kA, 0));
  EXPECT_FALSE(codex_rollout_held_by(home, kB, static_cast<std::uint32_t>(::getpid())));
  EXPECT_EQ(codex_rollout_day_folder(home, kA)->value(), "2026/12/17");

  a.end();
  EXPECT_TRUE(open_rollouts_by_process(list.files).empty());
  EXPECT_FALSE(codex_rollout_held_by(home, kA, static_cast<std::uint32_t>(::getpid())));
}

TEST(CodexMoves, DayFoldersAndProcessTrees) {
  testkit::TempDir dir;
  const fs::path home = dir.path();
  const fs::path s = sessions_dir(home);
  EXPECT_EQ(codex_rollout_day_folder(home, kA)->has_value(), false);
  write_file(s / "2025/02/01" / ("rollout-2025-02-01T00-00-00-" + kA + ".jsonl"), "{}");
  write_file(s / "2025/01/31" / ("rollout-2025-01-31T00-00-00-" + kA + ".jsonl"), "{}");
  write_file(s / ("rollout-2025-01-31T00-00-00-" + kB + ".jsonl"), "{}");
  EXPECT_EQ(codex_rollout_day_folder(home, kA)->value(), "2025/01/31");
  EXPECT_EQ(codex_rollout_day_folder(home, kB)->value(), "");

  ProcessTable t{{10, {"codex", 9}}, {9, {"sh", 8}}, {8, {"ondo", 1}}, {1, {"init", 0}}, {20, {"a", 21}}, {21, {"b", 20}}};
  EXPECT_TRUE(in_tree_of(t, 10, 8));
  EXPECT_TRUE(in_tree_of(t, 10, 10));
  EXPECT_FALSE(in_tree_of(t, 10, 0));
  EXPECT_FALSE(in_tree_of(t, 20, 99));  // a parent loop ends after 64 steps
  EXPECT_TRUE(in_tree_of({}, 7, 7));
  EXPECT_FALSE(in_tree_of({}, 7, 8));
  auto snap = process_snapshot();
  EXPECT_EQ(snap.at(static_cast<std::uint32_t>(::getpid())).parent, static_cast<std::uint32_t>(::getppid()));
}

}  // namespace
}  // namespace brisel::agent_state::codex_state
