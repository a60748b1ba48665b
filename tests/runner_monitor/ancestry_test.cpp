#include "runner/monitor/ancestry.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>

namespace brisel::runner::monitor {
namespace {

struct FakeProcesses {
  ParentTable parents;
  std::map<std::uint32_t, std::uint64_t> starts;
  int table_calls = 0;
  ProcessSource source() {
    return ProcessSource{[this] {
                           ++table_calls;
                           return parents;
                         },
                         [this](std::uint32_t pid) -> std::optional<std::uint64_t> {
                           auto it = starts.find(pid);
                           if (it == starts.end()) return std::nullopt;
                           return it->second;
                         }};
  }
};

// A chain 1 <- 2 <- ... <- 70: process n's parent is n - 1.
ParentTable chain(std::uint32_t last) {
  ParentTable t;
  for (std::uint32_t p = 2; p <= last; ++p) t[p] = p - 1;
  t[1] = 0;
  return t;
}

TEST(Ancestry, PlainWalkEdges) {
  auto t = chain(70);
  struct Case {
    const char* what;
    std::uint32_t a, b;
    bool want;
  } cases[] = {
      {"itself", 5, 5, true},
      {"a parent", 4, 5, true},
      {"63rd ancestor", 7, 70, true},
      {"64th ancestor", 6, 70, false},
      {"not an ancestor", 9, 5, false},
      {"unknown process", 1, 999, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_under(t, c.a, c.b), c.want) << c.what;
  ParentTable loops{{10, 10}, {11, 0}};
  EXPECT_FALSE(is_under(loops, 3, 10)) << "own parent";
  EXPECT_FALSE(is_under(loops, 3, 11)) << "parent id 0";
  EXPECT_TRUE(is_under(loops, 10, 10));
  EXPECT_TRUE(is_under({}, 4, 4)) << "an empty table knows only equality";
  EXPECT_FALSE(is_under({}, 4, 5));
}

TEST(Ancestry, StartTimesUnmaskReusedIds) {
  FakeProcesses fp;
  // 100 (the session's shell) <- 200 <- 300; 400 is a child of 900.
  fp.parents = {{100, 1}, {200, 100}, {300, 200}, {400, 900}, {900, 1}};
  fp.starts = {{1, 1}, {100, 1000}, {200, 2000}, {300, 3000}, {900, 500}, {400, 600}};
  {
    ProcessAncestry anc(fp.source(), {});
    EXPECT_TRUE(anc.is_under(100, 1000, 300));
    // The session's program started at 999: id 100 now names another process.
    EXPECT_FALSE(anc.is_under(100, 999, 300));
  }
  {
    // Process 200's id was reused by a process started after its child 300.
    auto reused = fp;
    reused.starts[200] = 4000;
    ProcessAncestry anc(reused.source(), {});
    EXPECT_FALSE(anc.is_under(100, 1000, 300));
    EXPECT_TRUE(anc.is_under_plain(100, 300)) << "the plain form does not look at start times";
  }
  {
    // An unknown start time never proves a walk.
    auto gone = fp;
    gone.starts.erase(200);
    ProcessAncestry anc(gone.source(), {});
    EXPECT_FALSE(anc.is_under(100, std::nullopt, 300));
  }
}

TEST(Ancestry, AnswersCarryAcrossRoundsOnlyWhileAsked) {
  FakeProcesses fp;
  fp.parents = {{100, 1}, {300, 100}};
  fp.starts = {{1, 1}, {100, 1000}, {300, 3000}};
  AncestryMemo carried;
  {
    ProcessAncestry anc(fp.source(), {});
    EXPECT_TRUE(anc.is_under(100, 1000, 300));
    EXPECT_TRUE(anc.is_under(100, 1000, 300));
    EXPECT_EQ(anc.tables_taken(), 1);
    carried = anc.take_answers();
  }
  EXPECT_EQ(carried.size(), 1u);
  {
    // Round two: the parent link is gone from the table, yet the remembered
    // answer for the same processes (same start times) stands.
    auto later = fp;
    later.parents.erase(300);
    ProcessAncestry anc(later.source(), carried);
    EXPECT_TRUE(anc.is_under(100, 1000, 300));
    carried = anc.take_answers();
  }
  {
    // A round that does not ask lets the answer go.
    ProcessAncestry anc(fp.source(), carried);
    carried = anc.take_answers();
  }
  EXPECT_TRUE(carried.empty());
  {
    // Another process under the same id (another start time) is worked out afresh.
    auto reused = fp;
    reused.starts[300] = 5000;
    reused.parents[300] = 1;
    ProcessAncestry anc(reused.source(), {});
    EXPECT_FALSE(anc.is_under(100, 1000, 300));
  }
}

TEST(Ancestry, RealChildIsUnderThisProcess) {
  auto self = static_cast<std::uint32_t>(::getpid());
  auto src = system_processes();
  auto start = src.start(self);
  ASSERT_TRUE(start.has_value());
  pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  ProcessAncestry anc(src, {});
  EXPECT_TRUE(anc.is_under(self, start, static_cast<std::uint32_t>(child)));
  EXPECT_FALSE(anc.is_under(self, *start + 1, static_cast<std::uint32_t>(child)));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace brisel::runner::monitor
