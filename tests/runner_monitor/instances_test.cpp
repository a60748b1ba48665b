#include "runner/monitor/instances.hpp"

#include <gtest/gtest.h>

#include "runner/pty/ids.hpp"

namespace brisel::runner::monitor {
namespace {

ClaudeInstance rec(std::uint32_t pid, std::string session, std::string start, std::int64_t started_at = 0) {
  ClaudeInstance r;
  r.pid = pid;
  r.sessionId = std::move(session);
  r.procStart = std::move(start);
  r.startedAt = started_at;
  return r;
}

WatchedSession bound(std::string s, std::string conv, std::uint32_t pid, std::string marker) {
  return WatchedSession{std::move(s), std::move(conv), std::move(marker), pid, std::nullopt};
}
WatchedSession unbound(std::string s, std::string conv, std::optional<std::uint32_t> root = std::nullopt) {
  return WatchedSession{std::move(s), std::move(conv), std::nullopt, 0, root};
}

TEST(InstanceChanges, FollowsTheBoundInstance) {
  auto none = [](std::uint32_t, std::uint32_t) { return false; };
  struct Case {
    const char* what;
    std::vector<WatchedSession> watched;
    std::vector<ClaudeInstance> live;
    std::vector<InstanceChange> want;
  } cases[] = {
      {"same conversation", {bound("s1", "c1", 10, "m1")}, {rec(10, "c1", "m1")}, {}},
      {"cleared conversation",
       {bound("s1", "c1", 10, "m1")},
       {rec(10, "c2", "m1")},
       {change::NewConversation{"s1", "c2"}}},
      {"new id another session shows", {bound("s1", "c1", 10, "m1"), unbound("s2", "c2")}, {rec(10, "c2", "m1")}, {}},
      {"empty id", {bound("s1", "c1", 10, "m1")}, {rec(10, "", "m1")}, {}},
      {"instance replaced",
       {bound("s1", "c1", 10, "m1")},
       {rec(11, "c1", "m2")},
       {change::Bound{"s1", 11, "m2"}}},
      {"same pid, other start: another process",
       {bound("s1", "c1", 10, "m1")},
       {rec(10, "c1", "m9")},
       {change::Bound{"s1", 10, "m9"}}},
      {"bound and nothing live", {bound("s1", "c1", 10, "m1")}, {}, {change::Gone{"s1"}}},
      {"bound and only others live", {bound("s1", "c1", 10, "m1")}, {rec(12, "c7", "m3")}, {change::Gone{"s1"}}},
      {"unbound and nothing live", {unbound("s1", "c1")}, {}, {}},
      {"two sessions, one instance",
       {unbound("s1", "c1"), unbound("s2", "c1")},
       {rec(10, "c1", "m1")},
       {change::Bound{"s1", 10, "m1"}}},
      {"latest start, later on ties",
       {unbound("s1", "c1")},
       {rec(1, "c1", "a", 5), rec(2, "c1", "b", 9), rec(3, "c1", "c", 9)},
       {change::Bound{"s1", 3, "c"}}},
      {"no start marker", {unbound("s1", "c1")}, {rec(10, "c1", "")}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(instance_changes(c.watched, c.live, none), c.want) << c.what;
}

TEST(InstanceChanges, TheSessionsOwnTreeDecides) {
  auto tree = [](std::uint32_t root, std::uint32_t pid) { return root == 100 && pid == 2; };
  std::vector<ClaudeInstance> live{rec(1, "c1", "a", 1), rec(2, "c1", "b", 2), rec(3, "c1", "c", 9)};
  EXPECT_EQ(instance_changes({unbound("s1", "c1", 100)}, live, tree),
            (std::vector<InstanceChange>{change::Bound{"s1", 2, "b"}}));
  EXPECT_EQ(instance_changes({unbound("s1", "c1", 555)}, live, tree),
            (std::vector<InstanceChange>{change::Bound{"s1", 3, "c"}}));
}

TEST(FindLiveInstance, OrderOfRulesAndEndpoint) {
  auto with_sock = [](ClaudeInstance r, std::string sock, std::string name) {
    r.messagingSocketPath = std::move(sock);
    r.name = std::move(name);
    return r;
  };
  std::vector<ClaudeInstance> live{with_sock(rec(10, "c1", "m"), "", "no endpoint"),
                                   with_sock(rec(20, "c2", "m"), "/s/20.sock", "twenty"),
                                   with_sock(rec(30, "c3", "m"), "/s/30.sock", "thirty"),
                                   with_sock(rec(31, "c3", "m"), "/s/31.sock", "again")};
  auto twenty = LiveLink{pty::instance_key("/s/20.sock"), "twenty"};
  EXPECT_EQ(find_live_instance(live, 20, 30, std::string("c3")), twenty);
  EXPECT_EQ(find_live_instance(live, 99, 20, std::nullopt), twenty);
  EXPECT_EQ(find_live_instance(live, std::nullopt, std::nullopt, std::string("c2")), twenty);
  EXPECT_EQ(find_live_instance(live, 10, 20, std::string("c2")), std::nullopt) << "the chosen record has no endpoint";
  EXPECT_EQ(find_live_instance(live, std::nullopt, std::nullopt, std::string("c3")), std::nullopt) << "shared id";
  EXPECT_EQ(twenty.tag.size(), 12u);
}

TEST(FindInteractiveInstance, OutermostLatestInTheTree) {
  // Session process 1; 10 runs under 1, 11 under 10 (nested), 12 under 1; 50 elsewhere.
  std::map<std::uint32_t, std::uint32_t> parent{{10, 1}, {11, 10}, {12, 1}, {50, 7}};
  auto under = [&](std::uint32_t a, std::uint32_t b) {
    for (std::uint32_t p = b;; p = parent[p]) {
      if (p == a) return true;
      if (!parent.count(p)) return false;
    }
  };
  auto inter = [](std::uint32_t pid, std::string id, std::string kind, std::int64_t at) {
    auto r = rec(pid, std::move(id), "m", at);
    r.kind = std::move(kind);
    return r;
  };
  std::vector<ClaudeInstance> nested{inter(11, "inner", "", 9), inter(10, "outer", "interactive", 1),
                                     inter(50, "far", "", 99)};
  const auto* got = find_interactive_instance(nested, 1, under);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->sessionId, "outer");
  std::vector<ClaudeInstance> siblings{inter(10, "first", "", 5), inter(12, "second", "", 5),
                                       inter(12, "", "interactive", 9), inter(10, "bg", "background", 9)};
  got = find_interactive_instance(siblings, 1, under);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->sessionId, "second");
  EXPECT_EQ(find_interactive_instance(siblings, std::nullopt, under), nullptr);
}

}  // namespace
}  // namespace brisel::runner::monitor
