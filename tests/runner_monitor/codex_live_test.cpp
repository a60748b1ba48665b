#include "runner/monitor/codex_live.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testkit/testkit.hpp"

namespace brisel::runner::monitor {
namespace {

namespace fs = std::filesystem;
namespace xs = agent_state::codex_state;

constexpr const char* kA = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
constexpr const char* kB = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
constexpr const char* kLocked = "cccccccc-cccc-4ccc-8ccc-cccccccccccc";

fs::path rollout(const fs::path& folder, const std::string& thread) {
  auto p = folder / ("rollout-2026-12-17T04-00-00-" + thread + ".jsonl");
  fs::create_directories(folder);
  std::ofstream(p) << "";
  return p;
}

// A system of fake Codex processes: which run, which locks are held, and
// which rollouts each holds open.
struct FakeSystem {
  std::vector<std::uint32_t> pids;
  std::optional<std::set<std::string>> locks;
  std::vector<xs::OpenRollout> open;
  CodexProbes probes() {
    CodexProbes p;
    p.processes = [this] { return pids; };
    p.locks = [this](const fs::path&) { return locks; };
    p.open = [this](const std::vector<fs::path>&) { return open; };
    return p;
  }
};

TEST(CodexOwners, TrustedAnswersAreReusedWhileNothingChanged) {
  testkit::TempDir dir;
  auto a = rollout(dir.path() / "sessions/2026/12/17", kA);
  auto b = rollout(dir.path() / "sessions/2026/12/17", kB);
  struct Case {
    std::string name;
    std::vector<std::uint32_t> pids;
    std::optional<std::set<std::string>> locks;
    std::vector<xs::OpenRollout> open;
    std::size_t owners;
    std::uint64_t walks_for_two_calls;
  };
  std::vector<Case> cases = {
      {"no codex running", {}, std::set<std::string>{}, {}, 0, 0},
      {"every process owns a rollout", {7, 3}, std::nullopt, {{kA, a, 3}, {kB, b, 7}}, 2, 1},
      {"a process owns nothing, no lock held", {3, 9}, std::set<std::string>{}, {{kA, a, 3}}, 1, 2},
      {"a process owns nothing, no lock folder", {3, 9}, std::nullopt, {{kA, a, 3}}, 1, 2},
      {"explained by a locked thread not among the rollouts", {3, 9}, std::set<std::string>{kLocked}, {{kA, a, 3}}, 1, 1},
      {"a locked thread whose rollout was not seen open", {3, 9}, std::set<std::string>{kB}, {{kA, a, 3}}, 1, 2},
  };
  for (const auto& c : cases) {
    FakeSystem sys{c.pids, c.locks, c.open};
    OwnersCache cache(sys.probes());
    auto first = cache.thread_owners(dir.path(), {a, b});
    auto second = cache.thread_owners(dir.path(), {a, b});
    EXPECT_EQ(first->size(), c.owners) << c.name;
    EXPECT_EQ(*second, *first) << c.name;
    EXPECT_EQ(cache.walks(), c.walks_for_two_calls) << c.name;
  }
}

TEST(CodexOwners, KeyFollowsProcessesNamesAndLocks) {
  testkit::TempDir dir;
  auto a = rollout(dir.path() / "sessions/2026/12/17", kA);
  auto moved = rollout(dir.path() / "sessions/2026/12/18", kA);
  EXPECT_EQ(rollout_names_hash({a}), rollout_names_hash({moved}));
  auto b = rollout(dir.path() / "sessions/2026/12/17", kB);
  EXPECT_NE(rollout_names_hash({a}), rollout_names_hash({a, b}));
  EXPECT_EQ(rollout_names_hash({a, b}), rollout_names_hash({b, a}));

  FakeSystem sys{{3}, std::nullopt, {{kA, a, 3}}};
  OwnersCache cache(sys.probes());
  cache.thread_owners(dir.path(), {a});
  cache.thread_owners(dir.path(), {moved});
  EXPECT_EQ(cache.walks(), 1u);
  sys.pids = {3, 4};
  sys.open.push_back({kB, b, 4});
  EXPECT_EQ(cache.thread_owners(dir.path(), {a, b})->at(kB), 4u);
  EXPECT_EQ(cache.walks(), 2u);
  sys.locks = std::set<std::string>{kB};
  cache.thread_owners(dir.path(), {a, b});
  EXPECT_EQ(cache.walks(), 3u);
}

}  // namespace
}  // namespace brisel::runner::monitor
